// linkpeer: the companion device's side of the link folder, for tests and for
// trying the link by hand without the DAW.
//
//   linkpeer [--folder DIR] clips N [--tempo BPM] [--clip PATH START END MARKER FLAGS]...
//       writes N.json (replaced whole): the clips of pairing number N, times
//       in beats; FLAGS is "-" or a comma list of "warped" and "muted"
//   linkpeer [--folder DIR] clips N --json FILE
//       writes N.json from FILE ("-" for standard input) as it stands
//   linkpeer [--folder DIR] alive
//       touches "alive" (the plug-in then counts the companion as running for 3 s)
//   linkpeer [--folder DIR] command N
//       prints the command the plug-in wrote for N (exit 1 when there is none)
//   linkpeer [--folder DIR] run N [SECONDS]
//       keeps "alive" fresh every second and prints each new command for N,
//       for SECONDS seconds or until interrupted
//
// The folder is /tmp/tavro-link unless given; it is made with mode 0700 when
// missing, as the plug-in makes it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

int usage()
{
    std::cerr << "usage: linkpeer [--folder DIR] clips N [--tempo BPM] [--clip PATH START END MARKER FLAGS]...\n"
                 "       linkpeer [--folder DIR] clips N --json FILE|-\n"
                 "       linkpeer [--folder DIR] alive\n"
                 "       linkpeer [--folder DIR] command N\n"
                 "       linkpeer [--folder DIR] run N [SECONDS]\n";
    return 2;
}

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (const unsigned char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\', out += static_cast<char>(c);
        else if (c < 0x20)
        {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        }
        else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

bool isNumber(const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && errno == 0;
}

bool makeFolder(const std::string& folder)
{
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)
        return true;
    std::cerr << "linkpeer: cannot make " << folder << ": " << std::strerror(errno) << "\n";
    return false;
}

/** Replaces a file whole: a temporary sibling renamed over it. */
bool replaceFile(const std::string& folder, const std::string& name, const std::string& content)
{
    const std::string path = folder + "/" + name;
    const std::string temporary = folder + "/." + name + ".linkpeer-" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out.flush())
        {
            std::cerr << "linkpeer: cannot write " << temporary << "\n";
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
    {
        std::cerr << "linkpeer: cannot replace " << path << ": " << std::strerror(errno) << "\n";
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool touchAlive(const std::string& folder)
{
    const std::string path = folder + "/alive";
    std::ofstream(path, std::ios::app).flush();
    if (::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) != 0)
    {
        std::cerr << "linkpeer: cannot touch " << path << ": " << std::strerror(errno) << "\n";
        return false;
    }
    return true;
}

bool readFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

int clips(const std::string& folder, const std::string& n, const std::vector<std::string>& args)
{
    std::string tempo = "120";
    std::vector<std::string> items;
    std::string json;
    bool raw = false;
    for (size_t i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--tempo" && i + 1 < args.size() && isNumber(args[i + 1]))
            tempo = args[++i];
        else if (args[i] == "--json" && i + 1 < args.size())
        {
            const std::string from = args[++i];
            if (from == "-")
            {
                std::ostringstream text;
                text << std::cin.rdbuf();
                json = text.str();
            }
            else if (!readFile(from, json))
            {
                std::cerr << "linkpeer: cannot read " << from << "\n";
                return 1;
            }
            raw = true;
        }
        else if (args[i] == "--clip" && i + 5 < args.size() && isNumber(args[i + 2]) && isNumber(args[i + 3]) &&
                 isNumber(args[i + 4]))
        {
            const std::string flags = args[i + 5];
            std::string item = "{\"path\":" + jsonString(args[i + 1]) + ",\"start\":" + args[i + 2] +
                               ",\"end\":" + args[i + 3] + ",\"marker\":" + args[i + 4];
            item += std::string(",\"warping\":") + (flags.find("warped") != std::string::npos ? "true" : "false");
            item += std::string(",\"muted\":") + (flags.find("muted") != std::string::npos ? "true" : "false");
            items.push_back(item + "}");
            i += 5;
        }
        else
            return usage();
    }
    if (!raw)
    {
        json = "{\"tempo\":" + tempo + ",\"clips\":[";
        for (size_t i = 0; i < items.size(); ++i)
            json += (i > 0 ? "," : "") + items[i];
        json += "]}";
    }
    return makeFolder(folder) && replaceFile(folder, n + ".json", json) ? 0 : 1;
}

int run(const std::string& folder, const std::string& n, double seconds)
{
    if (!makeFolder(folder))
        return 1;
    const auto start = std::chrono::steady_clock::now();
    std::string last;
    readFile(folder + "/" + n + ".cmd", last); // only commands from now on
    while (seconds <= 0.0 || std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds))
    {
        touchAlive(folder);
        for (int i = 0; i < 10; ++i)
        {
            std::string command;
            if (readFile(folder + "/" + n + ".cmd", command) && command != last)
            {
                std::cout << command << std::endl;
                last = command;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string folder = "/tmp/tavro-link";
    if (args.size() >= 2 && args[0] == "--folder")
    {
        folder = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty())
        return usage();
    const std::string what = args[0];
    const auto numberAt = [&args](size_t i) {
        return i < args.size() && !args[i].empty() && args[i].find_first_not_of("0123456789") == std::string::npos;
    };
    if (what == "alive" && args.size() == 1)
        return makeFolder(folder) && touchAlive(folder) ? 0 : 1;
    if (what == "clips" && numberAt(1))
        return clips(folder, args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    if (what == "command" && numberAt(1) && args.size() == 2)
    {
        std::string command;
        if (!readFile(folder + "/" + args[1] + ".cmd", command))
            return 1;
        std::cout << command << std::endl;
        return 0;
    }
    if (what == "run" && numberAt(1) && args.size() <= 3 && (args.size() == 2 || isNumber(args[2])))
        return run(folder, args[1], args.size() == 3 ? std::atof(args[2].c_str()) : 0.0);
    return usage();
}

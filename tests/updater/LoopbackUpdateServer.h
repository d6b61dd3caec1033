#pragma once

// A real https update server on 127.0.0.1 for the updater's tests: Python's
// http.server behind TLS with a certificate made here and trusted through the
// updater's CA file, serving manifests and packages signed with a key pair
// made here. One server serves every case of a test program, each under its
// own folder of the address space; it ends when its input closes (or after
// two minutes by itself). UpdaterServerCases::serve sets up one case.

#include "base/Settings.h"
#include "tests/support/juce/TestHome.h"
#include "updater/Updater.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace updatertest
{
inline constexpr const char* serverScript = R"py(
import http.server, json, os, ssl, sys, threading, time
root, cert, key = sys.argv[1], sys.argv[2], sys.argv[3]
log = open(os.path.join(root, 'requests.log'), 'a', buffering=1)

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *args):
        pass
    def do_GET(self):
        log.write(self.path + '\n')
        with open(os.path.join(root, 'routes.json')) as f:
            route = json.load(f).get(self.path)
        if route is None:
            self.send_response(404)
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        self.send_response(route.get('status', 200))
        for name, value in route.get('headers', {}).items():
            self.send_header(name, value)
        if route.get('trickle'):
            self.send_header('Connection', 'close')
            self.end_headers()
            self.close_connection = True
            try:
                for _ in range(1500):  # bounded: 30 s at most
                    self.wfile.write(b'x')
                    self.wfile.flush()
                    time.sleep(0.02)
            except Exception:
                pass
            return
        if route.get('endless'):
            self.send_header('Connection', 'close')
            self.end_headers()
            self.close_connection = True
            block = b'x' * 65536
            try:
                for _ in range(2048):  # bounded: 128 MiB at most
                    self.wfile.write(block)
            except Exception:
                pass
            return
        body = open(os.path.join(root, route['file']), 'rb').read() if 'file' in route else route.get('text', '').encode()
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
threading.Thread(target=lambda: (sys.stdin.read(), server.shutdown()), daemon=True).start()
stopper = threading.Timer(120, server.shutdown)
stopper.daemon = True
stopper.start()
print(server.server_address[1], flush=True)
server.serve_forever()
)py";

inline juce::String run(const juce::StringArray& args)
{
    juce::String output;
    const int status = runProcess(args, output);
    EXPECT_EQ(status, 0) << args.joinIntoString(" ") << "\n" << output;
    return output;
}

/** The server process, with its input (closing it ends the server) and the
    port it printed when ready. */
struct Server
{
    pid_t pid = -1;
    int input = -1;
    int port = 0;

    bool start(const juce::File& root, const juce::File& cert, const juce::File& key)
    {
        const auto script = root.getChildFile("server.py");
        script.replaceWithText(serverScript);
        int toServer[2], fromServer[2];
        if (::pipe2(toServer, O_CLOEXEC) != 0 || ::pipe2(fromServer, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toServer[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromServer[1], 1);
        std::vector<std::string> texts { "python3", script.getFullPathName().toStdString(),
                                         root.getFullPathName().toStdString(), cert.getFullPathName().toStdString(),
                                         key.getFullPathName().toStdString() };
        std::vector<char*> argv;
        for (auto& t : texts)
            argv.push_back(t.data());
        argv.push_back(nullptr);
        const int failed = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toServer[0]);
        ::close(fromServer[1]);
        input = toServer[1];
        if (failed != 0)
        {
            ::close(fromServer[0]);
            pid = -1;
            return false;
        }
        // Blocks until the server prints its port, or ends (then fails).
        std::string line;
        char c;
        while (::read(fromServer[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(fromServer[0]);
        port = std::atoi(line.c_str());
        return port > 0;
    }

    void stop()
    {
        if (input >= 0)
            ::close(input);
        input = -1;
        if (pid > 0)
        {
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        pid = -1;
    }
};

/** Records what the updater hands to the system. */
struct Opened
{
    std::mutex lock;
    juce::StringArray paths;

    std::function<bool(const juce::File&)> opener()
    {
        return [this](const juce::File& file) {
            const std::lock_guard<std::mutex> guard(lock);
            paths.add(file.getFullPathName());
            return true;
        };
    }
    int count()
    {
        const std::lock_guard<std::mutex> guard(lock);
        return paths.size();
    }
};
} // namespace updatertest

class UpdaterServer : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        root = juce::File::createTempFile("updater-server");
        ASSERT_TRUE(root.createDirectory());
        const auto path = [](const char* name) { return root.getChildFile(name).getFullPathName(); };

        // The server's certificate, for 127.0.0.1, trusted by the updater
        // through its CA file.
        updatertest::run({ "openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                           "-nodes", "-keyout", path("tls.key"), "-out", path("tls.pem"), "-days", "1", "-subj",
                           "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1" });
        // The signing key pair whose public half the updater pins, and a
        // stranger's key.
        for (const char* name : { "sign", "stranger" })
        {
            updatertest::run({ "openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
                               path((juce::String(name) + ".key").toRawUTF8()) });
            updatertest::run({ "openssl", "pkey", "-in", path((juce::String(name) + ".key").toRawUTF8()), "-pubout",
                               "-out", path((juce::String(name) + ".pub").toRawUTF8()) });
        }
        publicKey = root.getChildFile("sign.pub").loadFileAsString();

        // The package: a small gzip-compressed tar archive, and a file that
        // is not an archive; each signed.
        const auto content = root.getChildFile("content/Sorvane Voriz");
        ASSERT_TRUE(content.createDirectory());
        content.getChildFile("readme.txt").replaceWithText("Sorvane Voriz 1.2.0\n");
        updatertest::run({ "tar", "-czf", path("good.tar.gz"), "-C", root.getChildFile("content").getFullPathName(),
                           "Sorvane Voriz" });
        root.getChildFile("plain.bin").replaceWithText(juce::String::repeatedString("not an archive ", 1000));
        for (const char* name : { "good.tar.gz", "plain.bin" })
        {
            updatertest::run({ "openssl", "dgst", "-sha256", "-sign", path("sign.key"), "-out",
                               path((juce::String(name) + ".sig").toRawUTF8()), path(name) });
            updatertest::run({ "openssl", "dgst", "-sha256", "-sign", path("stranger.key"), "-out",
                               path((juce::String(name) + ".stranger.sig").toRawUTF8()), path(name) });
        }

        routes = new juce::DynamicObject();
        writeRoutes();
        ASSERT_TRUE(server.start(root, root.getChildFile("tls.pem"), root.getChildFile("tls.key")));
    }

    static void TearDownTestSuite()
    {
        server.stop();
        routes = nullptr;
        root.deleteRecursively();
    }

    static void writeRoutes()
    {
        root.getChildFile("routes.json").replaceWithText(juce::JSON::toString(juce::var(routes.get())));
    }

    static juce::String address(const juce::String& folder)
    {
        return "https://127.0.0.1:" + juce::String(server.port) + "/" + folder + "/";
    }

    static void route(const juce::String& path, const juce::var& answer)
    {
        routes->setProperty(path, answer);
        writeRoutes();
    }

    static juce::var answer(std::initializer_list<std::pair<const char*, juce::var>> fields)
    {
        auto* object = new juce::DynamicObject();
        for (const auto& [name, value] : fields)
            object->setProperty(name, value);
        return juce::var(object);
    }

    /** How many requests reached the server under a case's folder. */
    static int requestsUnder(const juce::String& folder)
    {
        juce::StringArray lines;
        lines.addLines(root.getChildFile("requests.log").loadFileAsString());
        int count = 0;
        for (const auto& line : lines)
            count += line.startsWith("/" + folder + "/") ? 1 : 0;
        return count;
    }

    void SetUp() override
    {
        caches =
            root.getChildFile(::testing::UnitTest::GetInstance()->current_test_info()->name()).getNonexistentSibling();
        ASSERT_TRUE(caches.createDirectory());
        settings = std::make_unique<Settings>(caches.getChildFile("settings.xml"));
    }

    Updater::Config configFor(const juce::String& folder)
    {
        Updater::Config config;
        config.baseUrl = address(folder);
        config.webDomain = "voriz.test";
        config.caFile = root.getChildFile("tls.pem").getFullPathName();
        config.tools.publicKeyPem = publicKey;
        config.cachesFolder = [this] { return caches; };
        config.settings = settings.get();
        config.clock = &clock;
        config.opener = opened.opener();
        config.maxPackageBytes = 1 << 20;
        config.ownThread = false;
        return config;
    }

    juce::File stampFile() const { return caches.getChildFile("update-checked"); }
    juce::File updatesFolder() const { return caches.getChildFile("Updates"); }

    static inline juce::File root;
    static inline juce::String publicKey;
    static inline juce::DynamicObject::Ptr routes;
    static inline updatertest::Server server;

    juce::File caches;
    std::unique_ptr<Settings> settings;
    ManualClock clock;
    updatertest::Opened opened;
};

namespace updatertest
{
/** How a case's server is set up: the manifest's fields and the routes. */
struct Serving
{
    juce::String manifestText; // served as the manifest when set
    juce::String version = "1.2.0";
    juce::String packageFile = "good.tar.gz";
    juce::String signatureFile = "good.tar.gz.sig";
    juce::String servedDigestOf; // the file whose digest the manifest names; empty: packageFile
    bool upperCaseDigest = false;
    int sizeDelta = 0; // the manifest's size minus the real one
    bool noSize = false;
    bool httpUrl = false;         // the package's address begins "http://"
    juce::String packageRedirect; // the package's route answers 302 to this (relative to the port's root)
    juce::String manifestRedirect;
    bool endlessPackage = false;
    bool tricklePackage = false; // a byte every 20 ms
    bool endlessManifest = false;
    bool trickleManifest = false; // a byte every 20 ms
    int checkTimeLimitMs = 0;     // the updater's limit for the check; 0: its default
    juce::String skipped;
};

} // namespace updatertest

class UpdaterServerCases : public UpdaterServer
{
protected:
    /** Runs the message loop until `done` holds (or a bound of about 30 s
        runs out), then delivers the messages posted so far. */
    static bool pumpUntil(const std::function<bool()>& done)
    {
        for (int turn = 0; turn < 3000 && !done(); ++turn)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        return drainMessages() && done();
    }

    /** Sets up the routes of one case under /folder/ and returns nothing:
        the manifest, the package and its signature as `serving` says. */
    static void serve(const juce::String& folder, const updatertest::Serving& serving)
    {
        const auto portRoot = "https://127.0.0.1:" + juce::String(server.port) + "/";
        const auto packageTail = "pkg/Sorvane-" + serving.version + ".tar.gz";
        const auto packagePath = "/" + folder + "/" + packageTail;
        const auto packageUrl =
            (serving.httpUrl ? "http://127.0.0.1:" + juce::String(server.port) + "/" + folder + "/" : address(folder)) +
            packageTail;
        auto locate = [&](const juce::String& target) { return portRoot + target.replace("{folder}", folder); };

        if (serving.endlessPackage || serving.tricklePackage)
            route(packagePath, answer({ { serving.endlessPackage ? "endless" : "trickle", true } }));
        else if (serving.packageRedirect.isNotEmpty())
        {
            const auto target = locate(serving.packageRedirect);
            route(packagePath, answer({ { "status", 302 }, { "headers", answer({ { "Location", target } }) } }));
            route("/" + target.fromFirstOccurrenceOf(portRoot, false, false),
                  answer({ { "file", serving.packageFile } }));
        }
        else
            route(packagePath, answer({ { "file", serving.packageFile } }));
        route(packagePath + ".sig", answer({ { "file", serving.signatureFile } }));

        const auto packageFile = root.getChildFile(serving.packageFile);
        auto digest = sha256OfFile(
            root.getChildFile(serving.servedDigestOf.isNotEmpty() ? serving.servedDigestOf : serving.packageFile));
        if (serving.upperCaseDigest)
            digest = digest.toUpperCase();
        auto package = answer({ { "url", packageUrl }, { "sha256", digest } });
        if (!serving.noSize)
            package.getDynamicObject()->setProperty("size", packageFile.getSize() + serving.sizeDelta);
        const auto manifest =
            answer({ { "version", serving.version },
                     { "date", "2026-12-01" },
                     { "linux", package },
                     { "changes", juce::JSON::parse(R"([{"version":"1.2.0","items":["Faster"]}])") } });

        const auto manifestPath = "/" + folder + "/voriz/latest.json";
        if (serving.endlessManifest || serving.trickleManifest)
            route(manifestPath, answer({ { serving.endlessManifest ? "endless" : "trickle", true } }));
        else if (serving.manifestRedirect.isNotEmpty())
            route(manifestPath,
                  answer({ { "status", 302 },
                           { "headers", answer({ { "Location", locate(serving.manifestRedirect) } }) } }));
        else
            route(manifestPath,
                  answer({ { "text", serving.manifestText.isNotEmpty() ? serving.manifestText
                                                                       : juce::JSON::toString(manifest) } }));
    }
};

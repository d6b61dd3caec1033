/*
 * Checks a package file against its release in four steps: size, SHA-256 digest, signature and
 * archive entry names. checkPackage stops at the first failure and returns its fault, so the child
 * processes for openssl and tar start only once the digest matches. A file or tool that cannot be
 * used counts as a refusal.
 */
#include "updater/PackageChecks.h"

#include "base/FileReplace.h"

#include <juce_cryptography/juce_cryptography.h>

juce::String sha256OfFile(const juce::File& file)
{
    juce::FileInputStream in(file);
    if (!in.openedOk())
        return {};
    return juce::SHA256(in).toHexString().toLowerCase();
}

bool signatureConfirmed(const juce::File& package, const juce::File& signature, const PackageTools& tools)
{
    if (tools.publicKeyPem.trim().isEmpty() || !signature.existsAsFile() || signature.getSize() < 1)
        return false;
    // openssl reads the key from a file, so it is written beside the signature ("p.sig" gives
    // "p.sig.key.pem") and deleted after the run.
    const auto keyFile = signature.getSiblingFile(signature.getFileName() + ".key.pem");
    const auto pem = tools.publicKeyPem.toStdString();
    if (replaceFileWith(keyFile, pem.data(), pem.size()).failed())
        return false;
    juce::String output;
    const int status = runProcess({ tools.openssl, "dgst", "-sha256", "-verify", keyFile.getFullPathName(),
                                    "-signature", signature.getFullPathName(), package.getFullPathName() },
                                  output, tools.process);
    keyFile.deleteFile();
    return status == 0 && output.contains("Verified OK");
}

bool archiveWellFormed(const juce::File& package, const PackageTools& tools)
{
    juce::String output;
    const int status =
        runProcess({ tools.tar, "--list", "--gzip", "--file", package.getFullPathName() }, output, tools.process);
    if (status != 0)
        return false;
    juce::StringArray entries;
    entries.addLines(output);
    entries.removeEmptyStrings();
    if (entries.isEmpty())
        return false;
    for (const auto& entry : entries)
    {
        if (entry.startsWith("/"))
            return false;
        juce::StringArray parts;
        parts.addTokens(entry, "/", "");
        // Only a whole ".." part is refused: "a/../b" fails, "a..b" passes.
        if (parts.contains(".."))
            return false;
    }
    return true;
}

PackageFault checkPackage(const juce::File& package, const juce::File& signature, const UpdateRelease& release,
                          const PackageTools& tools)
{
    // A size of 0 means the manifest gave none, so the digest alone decides.
    if (release.size >= 1 && package.getSize() != release.size)
        return PackageFault::size;
    const auto digest = sha256OfFile(package);
    // An unreadable file gives an empty digest, which must not match an empty one in the release.
    if (digest.isEmpty() || digest != release.sha256)
        return PackageFault::digest;
    if (!signatureConfirmed(package, signature, tools))
        return PackageFault::signature;
    if (!archiveWellFormed(package, tools))
        return PackageFault::assessment;
    return PackageFault::none;
}

#pragma once

// The tests a downloaded package passes before it is handed to the system:
// its size and SHA-256 digest against the manifest, a detached signature
// against the public key pinned in the build (checked by openssl), and an
// assessment that it is a well-formed gzip-compressed tar archive whose
// entries all stay inside the folder it is unpacked into (checked by tar).
// Each returns the first failure, or none.
//
// Threads: [[ any_thread ]]; the tools run on the caller's thread.

#include "updater/Manifest.h"
#include "updater/ProcessRunner.h"

#include <juce_core/juce_core.h>

enum class PackageFault
{
    none,
    size,      // the file's size differs from the release's
    digest,    // the SHA-256 differs, or the file cannot be read
    signature, // no pinned key, no signature, or openssl does not confirm it
    assessment // not a well-formed archive, or an entry leaves its folder
};

struct PackageTools
{
    juce::String openssl = "openssl";
    juce::String tar = "tar";
    /** The pinned public key (PEM); empty: nothing can be confirmed. */
    juce::String publicKeyPem;
    ProcessOptions process;
};

/** The SHA-256 of the file as 64 lower-case hexadecimal digits; empty when
    it cannot be read. */
juce::String sha256OfFile(const juce::File& file);

/** Size, then digest, then signature, then assessment. `signature` is the
    detached signature file; the pinned key is written beside it to hand to
    openssl. */
PackageFault checkPackage(const juce::File& package, const juce::File& signature, const UpdateRelease& release,
                          const PackageTools& tools);

/** Whether openssl confirms `signature` over `package` with the pinned key. */
bool signatureConfirmed(const juce::File& package, const juce::File& signature, const PackageTools& tools);

/** Whether tar lists the archive without complaint and none of its entries
    is absolute or climbs out with "..". */
bool archiveWellFormed(const juce::File& package, const PackageTools& tools);

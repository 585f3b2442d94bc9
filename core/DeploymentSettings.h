// Where the product lives on the network and which key signs its rule packs.
// Built-in defaults come from build options; tests install their own with `override`.
#pragma once

#include <QString>
#include <QStringList>

namespace hl {

struct DeploymentSettings {
    QString productHost;       // web site, privacy page, runtime-configuration manifest
    QString downloadHost;      // update feed and rule-pack manifests
    QStringList trustedDomains;  // the maker's and the operating-system vendor's
    QString supportAddress;
    QString ruleSigningPublicKeyBase64;  // Ed25519, 32 raw bytes as 44 Base64 characters

    static DeploymentSettings builtIn();
    // The settings in force: the built-in ones unless a test installed others.
    static const DeploymentSettings& current();
    static void override(const DeploymentSettings& settings);
    static void resetToBuiltIn();
};

}  // namespace hl

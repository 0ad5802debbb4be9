#pragma once

#include <QString>

// Addresses of the backend and of the product web site.
// url and anonKey are set once at start-up from the build-time settings.
class Env
{
public:
    static QString url;
    static QString anonKey;
    // Product web site base address; starts as the build-time value.
    static QString site;

    // url + "/functions/v1/api": the base of every REST-function call.
    static QString apiBase();
    // url + "/storage/v1/object/public/" + bucket + "/": the start of every public file
    // address of that bucket.
    static QString storagePrefix(const QString &bucket);

    // Build-time values that are not addresses of the backend.
    static QString siteUrl();         // product web site base address, no trailing slash
    static QString downloadOverride(); // empty when the build sets none
    static QString appVersion();
    static QString buildNumber();

    // True when the build carries both backend settings.
    static bool configured() { return !url.isEmpty() && !anonKey.isEmpty(); }
};

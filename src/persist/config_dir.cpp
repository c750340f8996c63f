/*
 * Finds the user's settings directory, creates it and builds file paths inside it. The environment
 * is asked first and the password database last, and a home that is not an absolute path ends the
 * search with an empty result. configFilePath goes through configDirectory, so asking for a path
 * also creates directories.
 */
#include "persist/config_dir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace facetor {

namespace {

void makeDirectories(const std::string& path) {
    // Starting at 1 skips the leading slash: "/a/b" makes "/a", then "/a/b" once slash is npos.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return;
        }
        if (slash == std::string::npos) {
            return;
        }
    }
}

}  // namespace

std::string configDirectory() {
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            const passwd* entry = getpwuid(getuid());
            home = entry != nullptr ? entry->pw_dir : nullptr;
        }
        if (home == nullptr || home[0] != '/') {
            return {};
        }
        base = std::string(home) + "/.config";
    }
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    std::string dir = base + "/facetor";
    // Failures are not reported, so the returned path may not exist.
    makeDirectories(dir);
    return dir;
}

std::string configFilePath(const char* fileName) {
    const std::string dir = configDirectory();
    return dir.empty() ? dir : dir + "/" + fileName;
}

}  // namespace facetor

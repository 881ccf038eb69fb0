/*
 * Works out where the ledger lies and keeps its password apart from its address. user_info finds
 * the password's place in a URL; split_password, which removes it, and redact, which masks it,
 * both cut at the positions it returns. scrub_passwords uses the split to take passwords out of
 * the program's own arguments.
 */
#include "ledger/Location.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "ledger/Database.h"

namespace dotra::ledger {

namespace {

// The user-information part of a URL: [begin, end) of "user:password" before the '@' of the
// authority, or nothing.
struct UserInfo {
    // npos means absent. colon is set only together with begin and at, so testing colon alone is
    // enough before cutting.
    std::size_t begin = std::string::npos, colon = std::string::npos, at = std::string::npos;
};

UserInfo user_info(const std::string& url) {
    UserInfo info;
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return info;
    const std::size_t begin = scheme + 3;
    // The authority ends here, so an '@' in the path or query is not taken for the end of the user
    // information.
    std::size_t end = url.find_first_of("/?#", begin);
    if (end == std::string::npos) end = url.size();
    const std::size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < begin) return info;
    info.begin = begin;
    info.at = at;
    const std::size_t colon = url.find(':', begin);
    if (colon != std::string::npos && colon < at) info.colon = colon;
    return info;
}

}  // namespace

bool is_postgresql_url(const std::string& where) {
    return where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0;
}

SplitUrl split_password(const std::string& url) {
    const UserInfo info = user_info(url);
    if (info.colon == std::string::npos) return {url, {}};
    return {url.substr(0, info.colon) + url.substr(info.at),
            url.substr(info.colon + 1, info.at - info.colon - 1)};
}

std::string redact(const std::string& url) {
    const UserInfo info = user_info(url);
    if (info.colon == std::string::npos) return url;
    return url.substr(0, info.colon + 1) + "***" + url.substr(info.at);
}

std::string default_ledger_path() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    // A relative XDG_DATA_HOME is ignored, as the XDG standard asks.
    if (data && data[0] == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* entry = getpwuid(getuid());
            home = entry ? entry->pw_dir : "/";
        }
        base = std::string(home) + "/.local/share";
    }
    return base + "/dotra/ledger.sqlite";
}

std::string scrub_passwords(int argc, char** argv) {
    std::string password;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::size_t start = 0;
        // "--db=URL" as well as "--db URL".
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) start = arg.find('=') + 1;
        if (!is_postgresql_url(arg.substr(start))) continue;
        SplitUrl split = split_password(arg.substr(start));
        if (split.password.empty()) continue;
        // With several passwords the last one is returned, but each is removed.
        password = split.password;
        const std::string cleaned = arg.substr(0, start) + split.url;
        const std::size_t length = std::strlen(argv[i]);
        // The new text is shorter, so it fits in place; zeroing the old text first leaves no tail
        // of it and terminates the new one.
        std::memset(argv[i], 0, length);
        std::memcpy(argv[i], cleaned.data(), cleaned.size());
    }
    return password;
}

std::string read_password_file(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) throw LedgerError("cannot read the password file " + path);
    // Drops the carriage return of a CRLF file, which would otherwise become part of the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace dotra::ledger

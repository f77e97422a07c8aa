// SDL's notice names the SDL the build fetches: the source package and version
// that cmake/fetch-sdl-source.sh pins, and no other version.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace {

const std::string fetch_script = FETCH_SDL_SCRIPT;
const std::string sdl_notice = SDL_NOTICE;

std::string file_text(const std::string &path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The value of a NAME=VALUE line of the script, up to a space or the line's end.
std::string pinned(const std::string &script, const std::string &name)
{
    std::smatch match;
    std::regex line("(^|\n)" + name + "=([^ \n]+)");
    return std::regex_search(script, match, line) ? match[2].str() : std::string();
}

TEST(sdl_notice, names_the_pinned_source_package_and_no_other_version)
{
    std::string script = file_text(fetch_script), notice = file_text(sdl_notice);
    std::string package = pinned(script, "source_package"), version = pinned(script, "source_version");
    ASSERT_FALSE(package.empty()) << fetch_script << " pins no source_package";
    ASSERT_FALSE(version.empty()) << fetch_script << " pins no source_version";
    ASSERT_FALSE(notice.empty()) << "cannot read " << sdl_notice;
    std::string upstream = version.substr(0, version.find_first_of("+-"));
    const std::string named[] = {
        "SDL " + upstream,
        "source package " + package + ", version " + version,
        ".sdl-source/" + package + "-" + version,  // the folder the script unpacks into
    };
    for (const std::string &words : named)
        EXPECT_NE(notice.find(words), std::string::npos) << "the notice does not say \"" << words << "\"";
    std::regex any_version("[0-9]+\\.[0-9]+\\.[0-9]+[^ ,)\n]*");
    for (std::sregex_iterator it(notice.begin(), notice.end(), any_version), end; it != end; ++it) {
        std::string found = it->str();
        EXPECT_TRUE(found == upstream || found == version) << "the notice names version " << found
                                                           << "; the build fetches " << version;
    }
}

}  // namespace

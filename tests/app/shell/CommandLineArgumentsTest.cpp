// The command line as the framework is given it: arguments that are not UTF-8 never reach it.
#include "app/shell/CommandLineArguments.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

TEST (CommandLineArguments, OnlyUtf8ArgumentsReachTheFrameworkAndEachLeftOutOneIsNamed)
{
    struct Case
    {
        const char* what;
        std::vector<const char*> argv;
        std::vector<const char*> kept;
        std::vector<std::string> lines;
    };
    // The first argument is treated unlike the rest: when it is missing or not UTF-8,
    // /proc/self/exe takes its place without a message, while a later bad argument is dropped and
    // named on a line of its own.
    const std::vector<Case> cases {
        { "ascii and UTF-8 stay, empty too", { "/usr/bin/app", "a b.bt_preset", "Caf\xc3\xa9", "" },
          { "/usr/bin/app", "a b.bt_preset", "Caf\xc3\xa9", "" }, {} },
        { "a Latin-1 name is left out", { "app", "Caf\xe9 d\xe9mo.bt_preset", "next" }, { "app", "next" },
          { "Velunor-Brimtor: ignoring an argument that is not UTF-8 text: \"Caf\\xe9 d\\xe9mo.bt_preset\"" } },
        { "overlong, surrogate, cut off, above U+10FFFF",
          { "app", "\xc0\xaf", "\xed\xa0\x80", "x\xe2\x82", "\xf4\x90\x80\x80" },
          { "app" },
          { "Velunor-Brimtor: ignoring an argument that is not UTF-8 text: \"\\xc0\\xaf\"",
            "Velunor-Brimtor: ignoring an argument that is not UTF-8 text: \"\\xed\\xa0\\x80\"",
            "Velunor-Brimtor: ignoring an argument that is not UTF-8 text: \"x\\xe2\\x82\"",
            "Velunor-Brimtor: ignoring an argument that is not UTF-8 text: \"\\xf4\\x90\\x80\\x80\"" } },
        { "a program name that is not UTF-8 names the executable itself", { "/opt/\xe9t\xe9/app", "x" },
          { "/proc/self/exe", "x" }, {} },
        { "no program name at all", {}, { "/proc/self/exe" }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto argv = c.argv;
        // The list ends in a null pointer as main's does. The count passed below comes from
        // c.argv, which lacks it, so the case without arguments passes 0 and a list holding just
        // the null.
        argv.push_back (nullptr);
        std::ostringstream problems;
        const auto kept = cmn::argumentsForTheFramework ((int) c.argv.size(), argv.data(), problems);

        // The result carries its own closing null: two kept arguments give a size of 3. A wrong
        // size stops the test here, before the loop indexes kept.
        ASSERT_EQ (kept.size(), c.kept.size() + 1);
        EXPECT_EQ (kept.back(), nullptr);
        for (size_t i = 0; i < c.kept.size(); ++i)
            EXPECT_STREQ (kept[i], c.kept[i]);

        std::vector<std::string> lines;
        std::istringstream text (problems.str());
        for (std::string line; std::getline (text, line);)
            lines.push_back (line);
        // With no output the vector stays empty, so cases expecting no lines also prove silence.
        EXPECT_EQ (lines, c.lines);
    }
}

TEST (CommandLineArguments, TheNamedBytesAreEscapedAndAHugeArgumentIsCut)
{
    // A backslash is doubled, so typed text such as \xff cannot be mistaken for an escaped byte.
    EXPECT_EQ (cmn::escapedBytes ("a\\b\n\x7f\xff"), "a\\\\b\\x0a\\x7f\\xff");
    const std::string huge (100000, '\xe9');
    const auto shown = cmn::escapedBytes (huge);
    // Each shown byte becomes four characters, as in \xe9, and the cut comes after 200 bytes: 800
    // characters plus three dots make 803.
    EXPECT_EQ (shown.size(), 200u * 4 + 3);
    EXPECT_EQ (shown.substr (shown.size() - 3), "...");
}

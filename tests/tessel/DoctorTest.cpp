// tessel doctor: what it says of homes with and without logs and of repositories with a
// reachable, an unreachable and a silent remote; which repository it examines.
#include "LogFixture.h"

#include "commands/Doctor.h"
#include "commands/RepositoryInUse.h"
#include "providers/Provider.h"
#include "tesselmenu/Version.h"

#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;
using ::testing::Not;

namespace {

class DoctorTest : public LogTest {
protected:
    ChildOutcome doctor() { return runTool({"doctor", "--repo-dir", repo}, root); }
};

TEST_F(DoctorTest, HomesWithAndWithoutLogsAndRemotes) {
    struct Case {
        const char *name;
        bool logs;
        const char *remote; // "" none, "bare" the fixture's bare repository, else an address
        bool git;
        int status;
        std::vector<std::string> expected;
    } cases[] = {
        // clang-format off
        {"nothing yet", false, "", false, 1,
         {"--    Claude Code logs: none in ", claudeProjects + "\n", "FAIL  logs: no AI coding",
          "FAIL  git: " + repo + " is not a git repository; to do: git -C"}},
        {"logs, a local repository", true, "", true, 0,
         {"ok    Claude Code logs: 1 file, ", "ok    Codex logs: 1 file", "--    OpenCode logs",
          "--    remote: none", "ok    git: repository at " + repo + ", no commit yet",
          "--    schedule: not installed"}},
        {"logs, a bare repository as remote", true, "bare", true, 0,
         {"ok    remote: origin " + remote, "ok    remote access: git ls-remote origin answered",
          "ok    last collect: ", "today 1700 tokens"}},
        {"logs, an unreachable remote", true, "/no/such/remote.git", true, 1,
         {"FAIL  remote access: git ls-remote origin failed: ", "to do: make sure git can reach"}},
        {"a token in the remote's address is not shown", true,
         "https://me:s3cret@127.0.0.1:1/usage.git", true, 1,
         {"ok    remote: origin https://me:***@127.0.0.1:1/usage.git", "FAIL  remote access"}},
        // clang-format on
    };
    for (const Case &c : cases) {
        fs::remove_all(home);
        fs::remove_all(repo);
        fs::remove_all(remote);
        fs::create_directories(repo);
        if (c.logs) {
            writeText(session(), claudeLine("m", "r", "2026-03-14T10:00:00Z", 1500, 0));
            writeText(rollout(), codexMeta() + codexUsage("2026-03-14T10:00:00Z", 200));
            runToolOk({"collect"});
        }
        if (c.git)
            git(repo, {"init", "--quiet"});
        if (std::string(c.remote) == "bare")
            initRepositoryWithRemote();
        else if (*c.remote)
            git(repo, {"remote", "add", "origin", c.remote});

        const ChildOutcome outcome = doctor();
        EXPECT_EQ(outcome.exitCode, c.status) << c.name << "\n" << outcome.standardOutput;
        for (const std::string &line : c.expected)
            EXPECT_THAT(outcome.standardOutput, HasSubstr(line)) << c.name;
        EXPECT_THAT(outcome.standardOutput, Not(HasSubstr("s3cret"))) << c.name;
        const bool failing = outcome.standardOutput.find("FAIL") != std::string::npos;
        EXPECT_EQ(failing, c.status != 0) << c.name;
    }
}

TEST_F(DoctorTest, ARemoteThatNeverAnswersIsGivenUpAtTheDeadline) {
    const LoopbackRemote server(false);
    git(repo, {"init", "--quiet"});
    git(repo, {"remote", "add", "origin", server.url});
    const auto started = std::chrono::steady_clock::now();
    const auto lines = examineEverything({repo, "given", 1}, environment);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
    EXPECT_THAT(renderDoctorLines(lines),
                HasSubstr("FAIL  remote access: no answer from " + server.url + " within 1 s"));
    EXPECT_FALSE(allWell(lines));
}

TEST_F(DoctorTest, ExaminesTheRepositoryTheUtilityUses) {
    const std::string tool = root + "/share";
    const std::string data = root + "/data";
    environment.set("XDG_DATA_HOME", data);
    const std::string userInfo = home + "/.config/TesselMenu/Info.json";
    struct Case {
        const char *name;
        std::string userInfo, shippedInfo, current, folder, reason;
    } cases[] = {
        {"default", "", "", home, data + "/tesselmenu/usage", "the default"},
        {"usage repository as current folder", "", "", repo, repo, "current folder"},
        {"not an object", "[1]", "{\"TesselRepoDir\": 3}", home, data + "/tesselmenu/usage",
         "default"},
        {"shipped key", "", "{\"TesselRepoDir\": \"/srv/a\"}", repo, "/srv/a", tool + "/Info.json"},
        {"user key first", "{\"TesselRepoDir\": \"/srv/b\"}", "{\"TesselRepoDir\": \"/srv/a\"}",
         repo, "/srv/b", userInfo},
    };
    writeText(usageFile(), "{\"rows\": []}");
    for (const Case &c : cases) {
        fs::remove_all(tool);
        fs::remove(userInfo);
        if (!c.userInfo.empty())
            writeText(userInfo, c.userInfo);
        if (!c.shippedInfo.empty())
            writeText(tool + "/Info.json", c.shippedInfo);
        const RepositoryInUse found = findRepositoryInUse(environment, c.current, tool);
        EXPECT_EQ(found.folder, c.folder) << c.name;
        EXPECT_THAT(found.reason, HasSubstr(c.reason)) << c.name;
    }

    // Run from the home folder with nothing configured, the doctor looks at the default and
    // says it is not there yet.
    fs::remove(userInfo);
    const ChildOutcome outcome = runTool({"doctor"}, home);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_THAT(outcome.standardOutput, HasSubstr("FAIL  repository: " + data +
                                                  "/tesselmenu/usage (the default) does not "
                                                  "exist; to do: start TesselMenu once"));
}

TEST_F(DoctorTest, VersionAndTheQuickLogCheck) {
    EXPECT_EQ(runToolOk({"--version"}).standardOutput,
              std::string("tessel ") + TESSELMENU_VERSION + "\n");

    const ChildOutcome none = runTool({"doctor", "--logs"});
    EXPECT_EQ(none.exitCode, 1);
    // A line per tool, and the one that says none was found.
    EXPECT_EQ(std::count(none.standardOutput.begin(), none.standardOutput.end(), '\n'),
              static_cast<std::ptrdiff_t>(providerCount) + 1);
    writeText(session(), claudeLine("m", "r", "2026-03-14T10:00:00Z", 1, 0));
    const ChildOutcome some = runTool({"doctor", "--logs"});
    EXPECT_EQ(some.exitCode, 0);
    EXPECT_THAT(some.standardOutput, Not(HasSubstr("repository")));
}

} // namespace

// tessel doctor: what it says of homes with and without logs and of repositories with a
// reachable, an unreachable and a silent remote; which repository it examines.
#include "LogFixture.h"

#include "base/Secrets.h"
#include "commands/ClaudeRetention.h"
#include "commands/Doctor.h"
#include "commands/RepositoryInUse.h"
#include "commands/TrayHost.h"
#include "tesselmenu/Version.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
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
        {"nor one in its query string", true,
         "https://127.0.0.1:1/usage.git?access_token=s3cret&x=s3cret", true, 1,
         {"ok    remote: origin https://127.0.0.1:1/usage.git?access_token=***&x=***",
          "FAIL  remote access: git ls-remote origin failed: "}},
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

TEST(Secrets, AddressesInAnyTextLoseTheirPasswordsAndQueryValues) {
    const std::pair<const char *, const char *> cases[] = {
        {"https://me:s3cret@host/u.git", "https://me:***@host/u.git"},
        {"https://s3cret@host/u.git", "https://***@host/u.git"},
        {"fatal: unable to access 'https://host/u.git?access_token=s3cret/': 401",
         "fatal: unable to access 'https://host/u.git?access_token=***': 401"},
        {"https://host/u.git?s3cret#s3cret", "https://host/u.git?***#***"},
        {"https://host/a@b.git", "https://host/a@b.git"},
        {"git@github.com:me/u.git and ssh://git@host/u.git",
         "git@github.com:me/u.git and ssh://***@host/u.git"},
    };
    for (const auto &[text, shown] : cases)
        EXPECT_EQ(withoutSecrets(text), shown) << text;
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
    EXPECT_EQ(std::count(none.standardOutput.begin(), none.standardOutput.end(), '\n'), 4);
    writeText(session(), claudeLine("m", "r", "2026-03-14T10:00:00Z", 1, 0));
    const ChildOutcome some = runTool({"doctor", "--logs"});
    EXPECT_EQ(some.exitCode, 0);
    EXPECT_THAT(some.standardOutput, Not(HasSubstr("repository:")));
}

TEST_F(DoctorTest, HowLongClaudeCodeKeepsItsLogs) {
    const std::string settings = home + "/.claude/settings.json";
    const std::string keeps = "; older history lives only in the usage repository";
    const struct {
        const char *name;
        std::optional<std::string> text; // "fifo" for a FIFO in its place
        bool logs;
        std::string expected; // "" for no line at all
    } cases[] = {
        {"no settings and no logs", std::nullopt, false, ""},
        {"logs without settings", std::nullopt, true,
         "--    Claude Code keeps logs: 30 days after their last use (no "
         "~/.claude/settings.json)" +
             keeps},
        {"unset", R"({"model":"opus"})", true,
         "--    Claude Code keeps logs: 30 days after their last use (cleanupPeriodDays not set "
         "in ~/.claude/settings.json)" +
             keeps},
        {"a week, even before any log", R"({"cleanupPeriodDays": 7})", false,
         "--    Claude Code keeps logs: 7 days after their last use (cleanupPeriodDays in "
         "~/.claude/settings.json)" +
             keeps},
        {"a day", R"({"cleanupPeriodDays": 1})", true, "keeps logs: 1 day after"},
        {"a thousand years", R"({"cleanupPeriodDays": 1e300})", true,
         "keeps logs: 1000000000 days after"},
        {"none at all", R"({"cleanupPeriodDays": 0})", false,
         "FAIL  Claude Code keeps logs: no session logs at all: cleanupPeriodDays is 0 in "
         "~/.claude/settings.json, so there is nothing to count; to do: set cleanupPeriodDays in "
         "~/.claude/settings.json to 30 or more"},
        {"a negative period", R"({"cleanupPeriodDays": -1e308})", false,
         "cleanupPeriodDays is -1000000000 in"},
        {"not a number", R"({"cleanupPeriodDays": "90"})", true,
         "30 days after their last use (cleanupPeriodDays in ~/.claude/settings.json is not a "
         "number)"},
        {"not JSON", "{", true, "(~/.claude/settings.json is not a JSON object)"},
        {"a FIFO", "fifo", true, "settings.json: not a regular file)"},
    };
    for (const auto &c : cases) {
        std::filesystem::remove_all(home + "/.claude");
        std::filesystem::create_directories(home + "/.claude");
        if (c.text == "fifo")
            ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
        else if (c.text)
            writeText(settings, *c.text);
        const std::string lines = renderDoctorLines(claudeRetentionLines(environment, c.logs));
        if (c.expected.empty()) {
            EXPECT_EQ(lines, "") << c.name;
        } else {
            EXPECT_THAT(lines, HasSubstr(c.expected)) << c.name;
        }
    }
    // Each of CLAUDE_CONFIG_DIR's folders, a projects folder standing for its parent.
    writeText(root + "/a/settings.json", R"({"cleanupPeriodDays": 90})");
    environment.set("CLAUDE_CONFIG_DIR", root + "/a/projects, " + root + "/b");
    const std::string lines = renderDoctorLines(claudeRetentionLines(environment, true));
    EXPECT_THAT(lines, HasSubstr("90 days after their last use (cleanupPeriodDays in " + root +
                                 "/a/settings.json)"));
    EXPECT_THAT(lines, HasSubstr("30 days after their last use (no " + root + "/b/settings.json)"));
}

// A stand-in X display that answers the connection and the two requests the doctor makes,
// saying that `owned` has an owner.
class FakeXDisplay {
public:
    FakeXDisplay(const std::string &path, std::string owned, bool answers)
        : m_socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)), m_owned(std::move(owned)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_socket, 4);
        m_thread = std::thread([this, answers] {
            for (int client; (client = ::accept(m_socket, nullptr, nullptr)) >= 0;) {
                if (answers)
                    serve(client);
                else
                    m_silent.push_back(client);
                if (answers)
                    ::close(client);
            }
        });
    }
    ~FakeXDisplay() {
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_thread.join();
        for (const int client : m_silent)
            ::close(client);
    }

private:
    static bool readAll(int fd, std::string &into, size_t size) {
        into.resize(size);
        for (size_t got = 0; got < size;) {
            const ssize_t n = ::read(fd, into.data() + got, size - got);
            if (n <= 0)
                return false;
            got += static_cast<size_t>(n);
        }
        return true;
    }
    static std::string reply(std::uint32_t value) {
        std::string bytes(32, '\0');
        bytes[0] = 1;
        for (int i = 0; i < 4; ++i)
            bytes[8 + i] = static_cast<char>(value >> (8 * i));
        return bytes;
    }
    void serve(int client) {
        std::string header, rest;
        if (!readAll(client, header, 12))
            return;
        const auto size16 = [&](size_t at) {
            return static_cast<size_t>(static_cast<unsigned char>(header[at]) |
                                       static_cast<unsigned char>(header[at + 1]) << 8);
        };
        const size_t name = size16(6), data = size16(8);
        if (!readAll(client, rest, (name + 3) / 4 * 4 + (data + 3) / 4 * 4))
            return;
        const std::string accepted{1, 0, 11, 0, 0, 0, 0, 0};
        [[maybe_unused]] auto sent = ::write(client, accepted.data(), accepted.size());
        while (readAll(client, header, 4)) {
            const size_t length = size16(2) * 4;
            if (length < 4 || !readAll(client, rest, length - 4))
                return;
            std::string answer;
            if (header[0] == 16) { // InternAtom: the name's length, two unused bytes, the name
                const size_t size =
                    static_cast<unsigned char>(rest[0]) | static_cast<unsigned char>(rest[1]) << 8;
                answer = reply(rest.substr(4, size) == m_owned ? 300 : 0);
            } else { // GetSelectionOwner
                answer = reply(0x200001);
            }
            sent = ::write(client, answer.data(), answer.size());
        }
    }

    int m_socket;
    std::string m_owned;
    std::vector<int> m_silent;
    std::thread m_thread;
};

TEST_F(DoctorTest, TrayHostOnTheBusOrTheXDisplay) {
    const std::string bin = root + "/bin";
    std::filesystem::create_directories(bin);
    processEnvironment.set("PATH", bin);
    environment.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root + "/bus");
    const std::string display = root + "/X0";
    const std::string gnome = "to do: install and switch on GNOME's AppIndicator extension (sudo "
                              "apt install gnome-shell-extension-appindicator";
    const struct {
        const char *name;
        std::string busctl; // its script's body; "" when no helper is installed
        std::string owned;  // the selection the X display has an owner for; "-" no display,
                            // "silent" a display that never answers
        std::string screen;
        std::string desktop;
        std::vector<std::string> expected;
    } cases[] = {
        {"a StatusNotifierItem host",
         "echo 'b true'",
         "-",
         "0",
         "KDE",
         {"ok    tray: org.kde.StatusNotifierWatcher on the session bus"}},
        {"GNOME without the extension, on Wayland",
         "echo 'b false'",
         "-",
         "0",
         "ubuntu:GNOME",
         {"FAIL  tray: no tray host: no org.kde.StatusNotifierWatcher on the session bus; no X "
          "display (DISPLAY is not set)",
          gnome}},
        {"GNOME under X without a tray",
         "echo 'b false'",
         "_NET_SYSTEM_TRAY_S9",
         "0",
         "GNOME",
         {"FAIL  tray: no tray host", "no XEmbed tray on " + display + ":0.0", gnome}},
        {"another desktop without a tray",
         "echo 'b false'",
         "-",
         "0",
         "XFCE",
         {"FAIL  tray: no tray host", "to do: start your desktop's system tray"}},
        {"an XEmbed tray on the second screen",
         "echo 'b false'",
         "_NET_SYSTEM_TRAY_S1",
         "1",
         "XFCE",
         {"ok    tray: an XEmbed tray on " + display + ":0.1"}},
        {"no helper to ask the bus",
         "",
         "-",
         "0",
         "ubuntu:GNOME",
         {"--    tray: cannot tell whether the desktop has a tray: none of busctl, gdbus or "
          "dbus-send is installed"}},
        {"the bus helper fails",
         "echo 'Failed to connect to bus' >&2; exit 1",
         "-",
         "0",
         "KDE",
         {"--    tray: cannot tell", "busctl could not ask the session bus: Failed to connect"}},
        {"the bus helper hangs",
         "exec /bin/sleep 30",
         "-",
         "0",
         "KDE",
         {"--    tray: cannot tell", "busctl got no answer in time"}},
        {"an X display that never answers",
         "echo 'b false'",
         "silent",
         "0",
         "ubuntu:GNOME",
         {"--    tray: cannot tell", "the X display did not answer in time",
          "; on GNOME, install"}},
    };
    for (const auto &c : cases) {
        std::filesystem::remove(bin + "/busctl");
        if (!c.busctl.empty())
            writeExecutable(bin + "/busctl", "#!/bin/sh\n" + c.busctl + "\n");
        std::filesystem::remove(display);
        std::optional<FakeXDisplay> server;
        if (c.owned != "-") {
            server.emplace(display, c.owned, c.owned != "silent");
            environment.set("DISPLAY", display + ":0." + c.screen);
        } else {
            environment.set("DISPLAY", "");
        }
        environment.set("XDG_CURRENT_DESKTOP", c.desktop);
        const auto started = std::chrono::steady_clock::now();
        const std::string line =
            renderDoctorLines({trayHostLine(environment, std::chrono::milliseconds(500))});
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.name;
        for (const std::string &expected : c.expected)
            EXPECT_THAT(line, HasSubstr(expected)) << c.name;
        if (c.desktop.find("GNOME") == std::string::npos) {
            EXPECT_THAT(line, Not(HasSubstr("AppIndicator"))) << c.name;
        }
    }
}

} // namespace

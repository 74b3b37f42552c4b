// SPDX-License-Identifier: GPL-3.0-or-later
// "Save Last 5 Minutes" with the real parts: chosen in the tray menu while the fixture's
// clock plays through libmpv into a private sound server, it writes the stream's own
// bytes to the music folder that user-dirs.dirs names and tells a notification server
// on the private bus; ffmpeg decodes what was written. The probe at the sound server
// hears whether playback went on meanwhile.
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "core/shell/host_system.h"
#include "core/shell/notifications.h"
#include "platform/linux/files/linux_host_system.h"
#include "platform/linux/notify/freedesktop_notifier.h"
#include "tests/playback/heard_tray_fixture.h"
#include "tests/support/live_stream_audio.h"
#include "tests/support/notification_server_double.h"

namespace kestrum::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Registered while the globals are set up, so it is in place before the tests are run. GoogleTest
// owns the environment and deletes it; the variable exists only to make the call happen.
[[maybe_unused]] ::testing::Environment* const bus =
    ::testing::AddGlobalTestEnvironment(new HeardTrayBus);

// Serves both for looking up the menu item and for clicking it, so it has to match the menu's text
// exactly.
const std::string kSave = "Save Last 5 Minutes";

class SaveRecentHeardTest : public HeardTrayTest {
  protected:
    // A skip in the base SetUp() ends only that function, hence the check before going on. The
    // configuration file and XDG_CONFIG_HOME are in place before the host system is created, so it
    // cannot look for the music folder too early.
    void SetUp() override {
        HeardTrayTest::SetUp();
        if (IsSkipped()) return;
        // Only named here and not created, so a save also has to cope with a music folder that
        // does not exist yet. The spaces test the quoted value in user-dirs.dirs.
        music = home_.path() + "/Songs I Heard";
        fs::create_directories(home_.path() + "/config");
        std::ofstream(home_.path() + "/config/user-dirs.dirs")
            << "# written by the test\nXDG_MUSIC_DIR=\"" << music << "\"\n";
        setenv("XDG_CONFIG_HOME", (home_.path() + "/config").c_str(), 1);
        Service<HostSystem>::install(std::make_shared<linux::LinuxHostSystem>());
        Service<UserNotifier>::install(std::make_shared<linux::FreedesktopNotifier>("Heard Radio"));
        notifications =
            std::make_unique<NotificationServerDouble>(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
        ASSERT_TRUE(notifications->start());
    }
    // Also runs after a skipped or failed SetUp(), when notifications may still be null. The
    // folder is unmounted here because home_ is removed later, with the fixture object, and a
    // mounted folder could not be deleted.
    void TearDown() override {
        HeardTrayTest::TearDown();
        Service<UserNotifier>::install(nullptr);
        Service<HostSystem>::install(nullptr);
        notifications.reset();
        if (mounted_) umount(music.c_str());
        unsetenv("XDG_CONFIG_HOME");
    }

    // Waits on the playback position and not on a fixed sleep, so a slow start does not shorten
    // what there is to save. The menu item is awaited separately, since it may be enabled a little
    // later.
    void playForAtLeast(double seconds) {
        playClockUntilSettled();
        ASSERT_TRUE(spinUntil([&] { return position() > seconds; }, 60s));
        ASSERT_TRUE(spinUntil([&] { return itemEnabled(kSave); }, 10s));
    }
    // A folder that holds 64 KiB, some seconds of the stream.
    bool makeMusicFolderTiny() {
        // The mount point has to exist first. Mounting needs privileges that a test run may lack;
        // the caller then skips, and mounted_ tells TearDown() whether there is anything to
        // unmount.
        fs::create_directories(music);
        mounted_ = mount("tmpfs", music.c_str(), "tmpfs", 0, "size=64k") == 0;
        return mounted_;
    }
    std::vector<std::string> musicFiles() {
        std::vector<std::string> names;
        // With an error code a missing folder yields an empty list instead of an exception, so
        // this can be called before anything was saved.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(music, error))
            names.push_back(entry.path().filename().string());
        return names;
    }

    std::string music;
    std::unique_ptr<NotificationServerDouble> notifications;

  private:
    TemporaryDirectory home_;
    bool mounted_ = false;
};

TEST_F(SaveRecentHeardTest, WritesWhatWasHeardToTheMusicFolderWhilePlayingOn) {
    start();
    EXPECT_FALSE(itemEnabled(kSave)) << "nothing plays";
    playForAtLeast(20);
    // Taken before the click, because the clock plays on while the file is written and the end of
    // the file is compared with this moment.
    double heardAtSave = heardTime();
    click(kSave);
    // The notification marks the end of the save. Listing the folder earlier could catch a file
    // still being written.
    ASSERT_TRUE(spinUntil([&] { return !notifications->received().empty(); }, 30s));
    auto told = notifications->received().front();
    EXPECT_EQ(told.summary, "Saved the last minutes");
    EXPECT_EQ(told.appName, "Heard Radio");

    auto files = musicFiles();
    ASSERT_EQ(files.size(), 1u) << "no partial file is left";
    EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(Clock \d{4}-\d\d-\d\d \d\d\.\d\d\.mp3)")))
        << files[0];
    std::string path = music + "/" + files[0];
    EXPECT_EQ(told.body, path) << "the notification names the file";

    int status = -1;
    std::string duration = runCommand(
        {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path},
        &status);
    ASSERT_EQ(status, 0) << "ffprobe could not read it";
    // Only about 20 s have been played, so that is all there is to save, although the menu offers
    // five minutes.
    EXPECT_NEAR(std::stod(duration), 20, 1.5);

    // The tone at the end of the file is the one heard when saving.
    std::string pcm = music + "/decoded.raw";
    runCommand(
        {"ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-ac", "1", "-ar", "44100", pcm},
        &status);
    ASSERT_EQ(status, 0) << "ffmpeg could not decode it";
    auto samples = readPcmSamples(pcm);
    // At 44100 mono samples a second this asks for more than 18 s. It also guarantees that the
    // 4410 samples taken from the end exist.
    ASSERT_GT(samples.size(), 44100u * 18);
    std::vector<std::int16_t> last(samples.end() - 4410, samples.end());
    int crossings = 0;
    for (std::size_t i = 1; i < last.size(); ++i) crossings += (last[i - 1] < 0) != (last[i] < 0);
    // 4410 samples are a tenth of a second, and a tone changes sign twice per period. 100
    // crossings would thus mean 100 * 10 / 2 = 500 Hz, which the fixture turns into a time in the
    // clock's programme.
    double endsAt = LiveStreamFixture::clockGlideTime(crossings * 10.0 / 2);
    EXPECT_NEAR(endsAt, heardAtSave, 1.5) << "the clock's programme, up to what was heard";

    EXPECT_TRUE(manager->audioPlayer->isPlaying());
    EXPECT_LT(probe->longestGap(), 100ms) << "playback went on throughout";
}

// The small folder is mounted before playback starts, and 15 s of the stream are more than it can
// hold. The save therefore fails partway through writing and not at the start.
TEST_F(SaveRecentHeardTest, AFullFolderLeavesNoFileAndSaysWhy) {
    if (!makeMusicFolderTiny()) GTEST_SKIP() << "cannot mount a tmpfs here";
    start();
    playForAtLeast(15);
    ::testing::internal::CaptureStderr();
    click(kSave);
    ASSERT_TRUE(spinUntil([&] { return !notifications->received().empty(); }, 30s));
    // The capture began before the click and ends once the notification is in, so the warning has
    // to be written by then.
    std::string warnings = ::testing::internal::GetCapturedStderr();
    auto told = notifications->received().front();
    EXPECT_EQ(told.summary, "Could not save the last minutes");
    EXPECT_EQ(told.body, "No space left on device");
    EXPECT_NE(warnings.find("could not save the last minutes"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("No space left on device"), std::string::npos) << warnings;
    // The partial file may go shortly after the notification, so its removal is awaited. The
    // message, with its front(), is evaluated only if the wait has failed.
    ASSERT_TRUE(spinUntil([&] { return musicFiles().empty(); }, 5s))
        << "left behind: " << musicFiles().front();

    // Lets playback run on for a second, so that a gap caused by the failed save would reach the
    // probe before it is asked.
    spinFor(1s);
    EXPECT_TRUE(manager->audioPlayer->isPlaying());
    EXPECT_LT(probe->longestGap(), 100ms) << "playback went on throughout";
    EXPECT_TRUE(itemEnabled(kSave)) << "and can be tried again";
}

}  // namespace
}  // namespace kestrum::testing

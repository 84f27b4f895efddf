// Bad input through the command line, as a user or an attacker gives it: every case ends with
// its documented exit status and one line on standard error, and a file that was there before
// is left as it was.
#include "cli_run.h"
#include "core/schedule.h"
#include "core/station_config.h"
#include "settings/config_fields.h"
#include "storage/di8_bitmap.h"

#include <QLockFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tellur;

namespace {

using test::readAll;

// Replaces the whole file with the given bytes; a file that cannot be opened is left as it is,
// without an error.
void writeAll(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// What one CLI run leaves behind: its exit status and everything it wrote to standard error.
struct Outcome {
    int status = -1;
    std::string err;
};

// Each test gets a fresh folder under the temporary directory, named after the process id, holding
// the station's home and a runtime folder.
class CliBadInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("tellur-cli-bad-" + std::to_string(::getpid()));
        // Anything left under the same name is removed first.
        fs::remove_all(dir);
        fs::create_directories(dir);
        home = dir / "home";
        fs::create_directories(dir / "run");
        // The runtime folder is limited to its owner, as Qt expects of XDG_RUNTIME_DIR.
        fs::permissions(dir / "run", fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The station's own limit (timeout) only keeps a fault from hanging the suite.
    Outcome cli(const std::string& args)
    {
        const fs::path errFile = dir / "stderr.txt";
        // A private runtime folder keeps Qt's note about a missing one off standard error.
        const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR='" +
                                (dir / "run").string() + "' timeout -s KILL 60 '" + std::string(TELLUR_CLI_PATH) +
                                "' --home '" + home.string() + "' -q " + args + " >/dev/null 2>'" + errFile.string() +
                                "'";
        // The display variables are removed and the offscreen platform chosen, so the CLI runs
        // without a display. Standard output is dropped, and standard error goes to the file read
        // below.
        const int st = std::system(cmd.c_str());
        Outcome o;
        // A run killed by the timeout does not exit normally and yields -1, which matches no
        // expected status.
        o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        o.err = readAll(errFile);
        return o;
    }
    fs::path dir, home;
};

} // namespace

TEST_F(CliBadInput, EachEndsWithItsStatusAndOneLine)
{
    ASSERT_EQ(cli("config get DataRate").status, 0); // a station with its standard configuration
    const fs::path kept = dir / "kept.wav";
    writeAll(kept, "an existing file that no failed command may touch");
    // A file at 1 sample per second whose 44000 samples make 88000 bytes of data.
    writeAll(dir / "rate1.wav", tellur::test::silentWave(1, 44000));
    // One second of silence at 11025 samples per second.
    writeAll(dir / "short.wav", tellur::test::silentWave(11025, 11025));
    // A picture 16 wide and 32767 tall, for the case of a picture that scales to millions of
    // lines.
    storage::TDI8Bitmap tall(16, 32767);
    tall.markAllWritten();
    ASSERT_TRUE(tall.save(dir / "tall.png"));
    const std::string standard = (home / "tellur32.CNJ").string();
    // sound keeps the standard configuration's bytes, so later cases can restore the file after
    // earlier ones damage it.
    const std::string sound = readAll(standard);

    struct Case {
        const char* what;
        std::string args;
        int status;
        std::function<void()> prepare;
        const char* says = ""; // part of the line, where a wrong one could still fail the same way
        int lines = 1;         // more where a repair was said before the failure
    };
    // d opens a quoted path inside the test folder; each use closes the quote itself.
    const std::string d = "'" + dir.string() + "/";
    writeAll(dir / "bulletin.txt", "ZCZC KA05\r\nGALE WARNING\r\nNNNN\r\n");
    // Declared outside the case list, so the lock taken by the last case is held until the test
    // ends.
    std::unique_ptr<QLockFile> running; // a station running on this folder, from its case on
    const std::vector<Case> cases = {
        {"picture that scales to millions of lines",
         "encode fax --callsign DL0TST " + d + "tall.png' '" + kept.string() + "'",
         1,
         {}},
        {"endless picture input", "encode fax --callsign DL0TST /dev/zero '" + kept.string() + "'", 1, {}},
        {"endless SSTV picture input", "encode sstv --callsign DL0TST /dev/zero '" + kept.string() + "'", 1, {}},
        {"endless message file", "synop /dev/zero", 1, {}},
        {"endless import", "messages import /dev/zero", 1, {}},
        {"endless sound input", "decode navtex /dev/zero", 1, {}},
        {"WAV at 1 S/s", "decode navtex " + d + "rate1.wav'", 1, {}},
        {"stdin rate of 1 S/s", "decode fax - --rate 1 </dev/null", 2, {}},
        {"missing input", "decode fax " + d + "missing.wav'", 1, {}},
        {"damaged configuration (2 000 000 000 lines)", "decode fax " + d + "short.wav'", 1,
         [&] {
             const std::string bytes = readAll(standard);
             StationConfig c;
             std::copy(bytes.begin(), bytes.end(), c.bytes().begin());
             // The field is set through a StationConfig over a copy of the file's bytes and the
             // result written back, so the damaged file differs from the standard one only in that
             // field.
             c.setI32(findConfigField("faxMode.0.maxLines")->offset, 2000000000);
             writeAll(standard, std::string(c.bytes().begin(), c.bytes().end()));
         },
         "no FAX picture found", 2},
        {"config set on another version's file", "config set DataRate 7000", 1,
         [&] {
             std::string bytes = readAll(standard);
             // One byte at a fixed offset is changed; the case expects config set to refuse the
             // file with exit 1 and leave it unchanged.
             bytes[16080 + 12] = '4';
             writeAll(standard, bytes);
         }},
        {"import into a message store that cannot be opened", "messages import " + d + "bulletin.txt'", 1,
         [&] {
             // Restores the standard configuration that the two previous cases damaged.
             writeAll(standard, sound);
             fs::remove(home / "NAVTEX-Database" / "NAVTEX.dbf"); // the endless import made it
             // A directory with the store file's name stands where the file was, so the store
             // cannot be opened as a file.
             fs::create_directories(home / "NAVTEX-Database" / "NAVTEX.dbf");
         }},
        {"damaged palette of the FAX mode", "decode fax " + d + "short.wav'", 1,
         [&] {
             writeAll(standard, sound);
             // The palette name is set through the CLI itself, which must succeed, before the
             // palette file gets 100 bytes.
             ASSERT_EQ(cli("config set faxMode.0.palette BAD").status, 0);
             writeAll(home / "Masks & Palettes" / "BAD.pal", std::string(100, 'x'));
         },
         "palette BAD.pal holds 100 bytes, not 768: the grey ramp is used", 2},
        // Outputs that would destroy an input or replace a device node; the input is checked below.
        {"demod output that is its input", "demod FMFAX " + d + "self.wav' " + d + "self.wav'", 1,
         [&] { writeAll(dir / "self.wav", tellur::test::silentWave(11025, 11025)); }, "is also an input"},
        {"demod output that is its input under another name",
         "demod FMFAX " + d + "self.wav' " + d + "./self.wav'",
         1,
         {},
         "is also an input"},
        {"SSTV encoding onto its picture", "encode sstv --callsign DL0TST " + d + "self.png' " + d + "self.png'", 1,
         [&] {
             storage::TDI8Bitmap small(32, 16);
             small.markAllWritten();
             ASSERT_TRUE(small.save(dir / "self.png"));
         },
         "is also an input"},
        {"FAX encoding onto its picture",
         "encode fax --callsign DL0TST " + d + "self.png' " + d + "self.png'",
         1,
         {},
         "is also an input"},
        {"encoding onto a FIFO", "encode sstv --callsign DL0TST " + d + "self.png' " + d + "out.fifo'", 1,
         [&] { ASSERT_EQ(::mkfifo((dir / "out.fifo").c_str(), 0600), 0); }, "not a regular file"},
        // Last: the lock stays held to the end.
        {"config set while a station runs on the folder", "config set Callsign DL0XX", 1,
         [&] {
             running = std::make_unique<QLockFile>(QString::fromStdString((home / "tellur32.lock").string()));
             ASSERT_TRUE(running->tryLock(0));
         },
         "running station"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.prepare)
            c.prepare();
        // Read after prepare, so a case's own damage is the baseline, and only the command itself
        // must leave the file unchanged.
        const std::string configBefore = readAll(standard);
        const Outcome o = cli(c.args);
        EXPECT_EQ(o.status, c.status) << o.err;
        // Counting newlines counts the lines on standard error: one, or two where a repair note
        // comes before the failure.
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), c.lines) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        // Every case checks the untouched file, not only the cases that name it as their output.
        EXPECT_EQ(readAll(kept), "an existing file that no failed command may touch");
        EXPECT_EQ(readAll(standard), configBefore);
    }
    // The self-referencing outputs must have left their inputs intact: the wave byte for byte, the
    // picture still loadable, the FIFO still a FIFO.
    EXPECT_EQ(readAll(dir / "self.wav"), tellur::test::silentWave(11025, 11025));
    storage::TDI8Bitmap self;
    EXPECT_TRUE(self.load(dir / "self.png"));
    EXPECT_TRUE(fs::is_fifo(dir / "out.fifo"));
}

// Damaged station files and texts that are read without complaint elsewhere: each is refused
// with exit 1 and one line, or repaired with exit 0 and one line saying what changed. Text
// taken from files reaches the terminal without control characters.
TEST_F(CliBadInput, DamagedFilesAreRefusedOrRepairedAloud)
{
    ASSERT_EQ(cli("config get DataRate").status, 0);
    const fs::path schedules = home / "Schedules";
    fs::create_directories(schedules);
    const std::string standard = (home / "tellur32.CNJ").string();
    const std::string sound = readAll(standard);
    // Builds one schedule entry's raw bytes with the given date code and description, starting
    // from a fresh entry.
    auto entry = [](double dateCode, const std::string& description) {
        ScheduleEntry e = ScheduleEntry::fresh(46000.5);
        e.setDateCode(dateCode);
        e.setText(sched::kDescription, sched::kNameCapacity, description);
        return std::string(e.bytes.begin(), e.bytes.end());
    };
    // Three entries' worth of repeatable pseudo-random bytes; each byte is the top byte of the
    // next step of a linear congruential sequence seeded with 12345.
    std::string noise(sched::kEntrySize * 3, '\0');
    std::uint32_t x = 12345;
    for (char& c : noise)
        c = char((x = x * 1103515245u + 12345u) >> 24);
    // A description that mixes printable text with control bytes, used at the end to check that
    // the listing drops them.
    const std::string bell = "DL0TST \x1b]0;owned\x07\x1b[2J";
    auto withDataSize = [](std::string wave, std::uint32_t size) {
        // Offset 40 holds the data chunk's size in the 44-byte header that silentWave writes: 12
        // bytes of RIFF header, 24 of format chunk, then the four-byte data tag. For
        // silentWave(11025, 1000) the real data is 2000 bytes.
        for (int k = 0; k < 4; ++k)
            wave[std::size_t(40 + k)] = char(size >> (8 * k));
        return wave;
    };

    struct Case {
        const char* what;
        std::string args;
        int status;
        std::function<void()> prepare;
        const char* says;
    };
    const std::string d = "'" + dir.string() + "/";
    const std::vector<Case> cases = {
        {"schedule of random bytes", "schedule list Noise", 1, [&] { writeAll(schedules / "Noise.tim", noise); },
         "damaged"},
        {"schedule with a NaN date", "schedule list Nan", 0,
         [&] { writeAll(schedules / "Nan.tim", entry(46000, "good") + entry(std::nan(""), "bad")); },
         "1 of 2 entries are damaged"},
        {"schedule with an infinite date", "schedule list Inf", 1,
         [&] { writeAll(schedules / "Inf.tim", entry(HUGE_VAL, "bad")); }, "damaged"},
        {"import with NUL bytes", "messages import " + d + "nul.txt'", 1,
         [&] { writeAll(dir / "nul.txt", std::string("ZCZC KA05\r\nGALE\0WARNING\r\nNNNN\r\n", 31)); },
         "no plain text"},
        {"import in UTF-16", "messages import " + d + "utf16.txt'", 1,
         [&] {
             // A little-endian UTF-16 byte order mark, then each ASCII character followed by a
             // zero byte.
             std::string wide = "\xff\xfe";
             for (char c : std::string("ZCZC KA05\r\nGALE WARNING\r\nNNNN\r\n"))
                 wide += std::string{c, '\0'};
             writeAll(dir / "utf16.txt", wide);
         },
         "no plain text"},
        {"float WAV with NaN samples", "demod FMFAX " + d + "nan.wav' " + d + "nan.raw'", 0,
         [&] {
             auto le32 = [](std::uint32_t v) {
                 return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
             };
             std::string data;
             for (int i = 0; i < 11025; ++i) {
                 // Every 100th of the 11025 samples is NaN (i = 0, 100, ..., 11000), which gives
                 // the 111 samples the case expects.
                 const float v = i % 100 == 0 ? std::nanf("") : 0.25f;
                 data += std::string(reinterpret_cast<const char*>(&v), 4);
             }
             // The format chunk gives format 3 (IEEE float), one channel, 11025 samples per
             // second, 44100 bytes per second, 4-byte blocks and 32 bits per sample.
             writeAll(dir / "nan.wav", "RIFF" + le32(36 + std::uint32_t(data.size())) + "WAVEfmt " + le32(16) +
                                           std::string("\x03\x00\x01\x00", 4) + le32(11025) + le32(44100) +
                                           std::string("\x04\x00\x20\x00", 4) + "data" +
                                           le32(std::uint32_t(data.size())) + data);
         },
         "111 samples"},
        {"WAV whose data size is too large", "demod FMFAX " + d + "large.wav' " + d + "large.raw'", 0,
         [&] { writeAll(dir / "large.wav", withDataSize(tellur::test::silentWave(11025, 1000), 200000)); },
         "the file holds 2000: those are read"},
        {"WAV whose data size is too small", "demod FMFAX " + d + "small.wav' " + d + "small.raw'", 0,
         [&] { writeAll(dir / "small.wav", withDataSize(tellur::test::silentWave(11025, 1000), 0)); },
         "but 2000 follow: 2000 are read"},
        {"WAV whose data size is odd", "demod FMFAX " + d + "odd.wav' " + d + "odd.raw'", 0,
         [&] {
             // The header claims 1999 bytes and one byte is cut off the end, so 1999 bytes follow:
             // 999 whole samples and one leftover byte.
             std::string odd = withDataSize(tellur::test::silentWave(11025, 1000), 1999);
             writeAll(dir / "odd.wav", odd.substr(0, odd.size() - 1));
         },
         "the last 1 are left out"},
        {"TIFF whose directories loop", "encode fax --callsign DL0TST " + d + "loop.tif' " + d + "loop.wav'", 0,
         [&] {
             storage::TDI8Bitmap small(64, 8);
             small.markAllWritten();
             ASSERT_TRUE(small.save(dir / "loop.tif"));
             std::string tif = readAll(dir / "loop.tif");
             ASSERT_EQ(tif[0], 'I');
             auto u = [&](std::size_t at, int n) {
                 std::size_t v = 0;
                 for (int k = n - 1; k >= 0; --k)
                     v = v << 8 | std::uint8_t(tif[at + std::size_t(k)]);
                 return v;
             };
             // u reads an n-byte little-endian number. Offset 4 holds the first directory's
             // offset, and that directory starts with its two-byte entry count.
             const std::size_t first = u(4, 4);
             // The next-directory offset follows the directory's 12-byte entries, so writing the
             // first directory's offset there makes the chain point back to itself.
             tif.replace(first + 2 + 12 * u(first, 2), 4, tif.substr(4, 4)); // the last directory names the first
             writeAll(dir / "loop.tif", tif);
         },
         "loops back on itself: its first picture is read"},
        {"configuration field out of range", "config get DataRate", 0,
         [&] {
             StationConfig c;
             std::copy(sound.begin(), sound.end(), c.bytes().begin());
             // Unlike in the first test, this field only has to be reported: config get exits 0
             // with one line naming it.
             c.setI32(findConfigField("faxMode.0.maxLines")->offset, 2000000000);
             writeAll(standard, std::string(c.bytes().begin(), c.bytes().end()));
         },
         "faxMode.0.maxLines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.prepare)
            c.prepare();
        const Outcome o = cli(c.args);
        EXPECT_EQ(o.status, c.status) << o.err;
        // Every case here, refused or repaired, writes exactly one line to standard error.
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    }
    // The standard configuration is restored before the listing below.
    writeAll(standard, sound);

    // A description with terminal escapes is listed without them.
    writeAll(schedules / "Escapes.tim", entry(46000, bell));
    const fs::path out = dir / "stdout.txt";
    // Unlike cli, this run keeps standard output in a file and drops standard error, so the test
    // can inspect what reaches the terminal.
    ASSERT_EQ(std::system(("'" + std::string(TELLUR_CLI_PATH) + "' --home '" + home.string() +
                           "' -q schedule list Escapes >'" + out.string() + "' 2>/dev/null")
                              .c_str()),
              0);
    const std::string listed = readAll(out);
    // The printable part of the description must survive, in order, once its control bytes are
    // dropped.
    EXPECT_NE(listed.find("DL0TST ]0;owned[2J"), std::string::npos) << listed;
    // No control byte other than newline, and no DEL, may appear anywhere in the listing.
    EXPECT_EQ(
        std::count_if(listed.begin(), listed.end(),
                      [](char ch) { return (static_cast<unsigned char>(ch) < 0x20 && ch != '\n') || ch == 0x7F; }),
        0)
        << listed;
}

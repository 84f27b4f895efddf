/*
 * Tests the text-message path from characters to the on-disk store. MessageFraming splits a
 * character stream into NAVTEX, bulletin or imported messages and hands each one to a MessageSink.
 * TextReceiver decodes FEC items through that framing into a MessageStore. The store keeps
 * messages in an SQLite table, merges repeated copies by quality, filters and deletes through
 * bound values, rebuilds an older table layout and imports text files. Each test works in its own
 * directory from freshDir, so stores never share state between tests. The kill tests fork a writer
 * that reports each finished store through a pipe; the parent then kills it, reopens the store and
 * checks every reported message.
 */
#include "core/event_log.h"
#include "signal_gen.h"
#include "text/message_store.h"
#include "text/text_receiver.h"
#include "text/text_station.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

using namespace tellur::text;
namespace fs = std::filesystem;

namespace {

// Sink that keeps every framed message in arrival order, so a test can check ids, lines and kinds
// after framing.
struct Collect : MessageSink {
    std::vector<FramedMessage> messages;
    void storeMessage(const FramedMessage& m) override { messages.push_back(m); }
};

// Builds a directory under the system temp folder and removes whatever an earlier run left there,
// so every test opens an empty store. The pid suffix keeps test processes that run at the same
// time apart.
fs::path freshDir(const std::string& name)
{
    fs::path d = fs::temp_directory_path() / ("tellur_text_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// A DayTime counts days, so tests move time by fractions of a day: 0.02 is 28.8 minutes and 0.1 is
// 2.4 hours.
constexpr DayTime kT0 = 46000.5; // some day in 2025, noon

// A NAVTEX body whose stored text (with "KA01" and "NNNN" lines) is exactly 500 characters.
std::string body500()
{
    // "KA01\r\n" + body + "\r\nNNNN" = 500 -> body 488 chars: 8 lines of 59 + CRLF (61 each) = 488 - 2
    std::string body;
    // Traced: 8 lines × 59 = 472, plus 7 CRLF separators = 486, plus the trailing "XX" = 488. Then
    // "KA01\r\n" (6) + 488 + "\r\nNNNN" (6) = 500.
    for (int i = 0; i < 8; ++i) {
        std::string line =
            std::string("LINE ") + static_cast<char>('A' + i) + " GALE WARNING SEA AREA HUMBER THAMES DOVER";
        // Pads each line with 'X' (or cuts it) to exactly 59 characters, so the total length does
        // not depend on the wording.
        line.resize(59, 'X');
        body += line;
        if (i < 7)
            body += "\r\n";
    }
    body += "XX";
    return body;
}

} // namespace

// The first header is refused, so its lines and its NNNN never reach the sink. Lowercase "zczc" is
// still taken as a header.
TEST(Framing, NavtexHeaderChecksAndZczcInsideBody)
{
    Collect sink;
    MessageFraming f(MessageFraming::Variant::Navtex, sink);
    f.frame("NOISE ZCZC KA1\r\nIGNORED\r\nNNNN\r\n", kT0); // header rejected
    // The ZCZC inside the third line closes KA01 with only the lines seen so far, with no NNNN and
    // without "SECOND". It then opens EB12, whose lines keep their closing NNNN.
    f.frame("zczc KA01\r\nFIRST LINE\r\nSECOND ZCZC EB12\r\nOTHER\r\nNNNN\r\n", kT0);
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_EQ(sink.messages[0].id, "KA01");
    EXPECT_EQ(sink.messages[0].lines, (std::vector<std::string>{"KA01", "FIRST LINE"}));
    EXPECT_EQ(sink.messages[1].id, "EB12");
    EXPECT_EQ(sink.messages[1].lines, (std::vector<std::string>{"EB12", "OTHER", "NNNN"}));
    EXPECT_EQ(sink.messages[1].kind, FramedMessage::Kind::Navtex);
}

// Bulletin ids get a leading '@' and lose trailing blanks. The stored lines keep the "ZCZC" header
// line.
TEST(Framing, BulletinEndsAtNnnnRyryAndAfterThirtyMinutes)
{
    Collect sink;
    MessageFraming f(MessageFraming::Variant::Bulletin, sink);
    f.frame("ZCZC AB12 \nSMRO01 YRBK\r\nNNNN", kT0);
    // RYRYRYRY closes this bulletin the way NNNN closes the first one.
    f.frame("ZCZC XYZ9 \nTEXT\nRYRYRYRY", kT0);
    f.frame("ZCZC QQQ  \nSLOW\n", kT0);
    // 0.02 day = 28.8 minutes, under the 30-minute limit. 0.021 day = 30.24 minutes, so the next
    // character closes the open "QQQ" bulletin.
    f.frame('X', kT0 + 0.02); // 28.8 minutes: not yet
    EXPECT_EQ(sink.messages.size(), 2u);
    f.frame('Y', kT0 + 0.021);
    ASSERT_EQ(sink.messages.size(), 3u);
    EXPECT_EQ(sink.messages[0].id, "@AB12");
    EXPECT_EQ(sink.messages[0].lines, (std::vector<std::string>{"ZCZC AB12", "", "SMRO01 YRBK", "NNNN"}));
    EXPECT_EQ(sink.messages[1].id, "@XYZ9");
    EXPECT_EQ(sink.messages[2].id, "@QQQ");
    EXPECT_EQ(sink.messages[2].kind, FramedMessage::Kind::Bulletin);
}

// 200000 random characters per variant, then a header followed by 100000 characters with no line
// end. The line buffer must never grow past kMaxLineLength, whatever the input.
TEST(Framing, RandomBytesAndEndlessLinesStayBounded)
{
    std::mt19937 rng(3);
    for (auto v :
         {MessageFraming::Variant::Navtex, MessageFraming::Variant::Bulletin, MessageFraming::Variant::Import}) {
        Collect sink;
        MessageFraming f(v, sink);
        for (int i = 0; i < 200000; ++i)
            f.frame(static_cast<char>(rng()), kT0);
        f.frame("ZCZC KA01\r\n", kT0);
        for (int i = 0; i < 100000; ++i)
            f.frame('A', kT0);
        EXPECT_LE(f.buffer().size(), MessageFraming::kMaxLineLength);
    }
}

// Quality is per mille of characters that are not '_': 490/500 gives 980 and 395/500 gives 790.
// Similarity matches position by position: 3 of 6 gives 500, and a text that is a prefix of the
// other gives 1000.
TEST(MessageStore, QualityAndSimilarity)
{
    EXPECT_EQ(messageQuality(std::string(490, 'A') + std::string(10, '_')), 980);
    EXPECT_EQ(messageQuality(std::string(395, 'A') + std::string(105, '_')), 790);
    EXPECT_EQ(messageSimilarity("ABCDEF", "ABCXYZ"), 500);
    EXPECT_EQ(messageSimilarity("ABC", "ABCDEF"), 1000);
}

TEST(MessageStore, NavtexRoundTripThroughTheFecDecoder)
{
    const fs::path dir = freshDir("roundtrip");
    MessageStore store(dir);
    EXPECT_EQ(store.opened(), MessageStore::Opened::Created);
    const std::string body = body500();
    const std::string transmission = "ZCZC KA01\r\n" + body + "\r\nNNNN\r\n";
    const auto codes = testgen::fecCodes(transmission);
    // Codes for the header plus one body letter, minus one, is the index of the body's first code.
    const std::size_t first = testgen::fecCodes("ZCZC KA01\r\nL").size() - 1; // the body's first code
    // Corrupts count codes, 7 apart, starting offset codes into the body. Each one becomes an
    // error mark in the decoded text.
    auto withErrors = [&](int count, std::size_t offset) {
        testgen::FecOptions opt;
        for (int i = 0; i < count; ++i)
            opt.corruptBoth.insert(first + offset + static_cast<std::size_t>(i) * 7);
        return testgen::fecItems(transmission, opt);
    };
    // Each call uses a fresh receiver on the same store, so each transmission is a separate
    // reception of KA01.
    auto receive = [&](const std::vector<std::uint16_t>& items, DayTime t) {
        TextReceiver rx(store);
        rx.applyMode(RttyFec, 1000000, 7);
        // 200 ms ticks, as the command-line decoder runs them
        for (std::size_t i = 0; i < items.size(); i += 1470) {
            rx.processItems(std::span(items).subspan(i, std::min<std::size_t>(1470, items.size() - i)), t);
            rx.consume(t);
        }
        return store.find("KA01");
    };
    // One code per body character plus eight for the closing "\r\nNNNN\r\n". This proves the body
    // needs no shift codes, so error offsets land on body characters.
    ASSERT_EQ(codes.size(), first + body.size() + 8); // no shift codes inside the body

    // 105 marks in 500 characters is too poor to store at all.
    auto bad = receive(withErrors(105, 0), kT0); // 21 % error marks
    EXPECT_FALSE(bad.has_value());

    auto rec = receive(withErrors(10, 0), kT0); // 2 %
    ASSERT_TRUE(rec.has_value());
    // 10 marks in 500 gives 980, the same figure as messageQuality in the previous test.
    EXPECT_EQ(rec->quality, 980);
    EXPECT_EQ(rec->received, 1);
    EXPECT_EQ(rec->replaced, 0);
    EXPECT_EQ(rec->type, "A");
    EXPECT_EQ(rec->station, "K");
    // rxOrder falls as firstRx rises, so ascending rxOrder lists the newest messages first.
    EXPECT_DOUBLE_EQ(rec->rxOrder, 3000000.0 - kT0);

    // 15 marks give 970, below the stored 980. The text stays; only the receive count and the last
    // receive time change.
    rec = receive(withErrors(15, 1), kT0 + 0.1); // worse copy: only Received and LASTRX
    EXPECT_EQ(rec->quality, 980);
    EXPECT_EQ(rec->received, 2);
    EXPECT_EQ(rec->replaced, 0);
    EXPECT_DOUBLE_EQ(rec->lastRx, kT0 + 0.1);
    EXPECT_DOUBLE_EQ(rec->firstRx, kT0);

    // 1000 beats 980, so the text is replaced and Replaced counts it.
    rec = receive(withErrors(0, 0), kT0 + 0.2); // clean copy replaces the text
    EXPECT_EQ(rec->quality, 1000);
    EXPECT_EQ(rec->received, 3);
    EXPECT_EQ(rec->replaced, 1);
    EXPECT_EQ(rec->message, "KA01\r\n" + body + "\r\nNNNN");

    // A body with nothing in common with the stored one counts as a new message under the same id.
    // The counters and firstRx start again, and the record is overwritten rather than added.
    std::string other(body.size(), 'Q');
    receive(testgen::fecItems("ZCZC KA01\r\n" + other + "\r\nNNNN\r\n"), kT0 + 1);
    rec = store.find("KA01");
    EXPECT_EQ(rec->received, 1);
    EXPECT_EQ(rec->replaced, 0);
    EXPECT_DOUBLE_EQ(rec->firstRx, kT0 + 1);
    EXPECT_DOUBLE_EQ(rec->rxOrder, 3000000.0 - (kT0 + 1));
    EXPECT_EQ(rec->message, "KA01\r\n" + other + "\r\nNNNN");
    EXPECT_EQ(store.list().size(), 1u);
}

// Thirty corrupted characters in a row drop the half-received message, and the framing returns to
// state 0.
TEST(MessageStore, LossOfSyncDropsTheMessageInProgress)
{
    const fs::path dir = freshDir("syncloss");
    MessageStore store(dir);
    testgen::FecOptions opt;
    for (std::size_t i = 30; i < 60; ++i)
        opt.corruptBoth.insert(i); // 30 bad characters in a row: error counter passes 40
    TextReceiver rx(store);
    rx.applyMode(RttyFec, 1000000, 7);
    rx.processItems(testgen::fecItems("ZCZC EB07\r\n" + std::string(80, 'E') + "\r\nNNNN\r\n", opt), kT0);
    rx.consume(kT0);
    EXPECT_FALSE(store.find("EB07").has_value());
    EXPECT_EQ(rx.framing().state(), 0);
}

// Bulletins are keyed by '@' plus the next three characters, so "@SMRO1" and "@SMRO2" both land in
// "@SMR". The later text wins.
TEST(MessageStore, BulletinsShareARecordByTheirFirstFourCharacters)
{
    const fs::path dir = freshDir("bulletin");
    MessageStore store(dir);
    EXPECT_TRUE(store.storeBulletin("@SMRO1", kT0, {"ZCZC SMRO1", "A"}));
    EXPECT_TRUE(store.storeBulletin("@SMRO2", kT0 + 1, {"ZCZC SMRO2", "B"}));
    auto all = store.list();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].id, "@SMR");
    EXPECT_EQ(all[0].message, "ZCZC SMRO2\r\nB");
    EXPECT_EQ(all[0].type, "@");
    EXPECT_EQ(all[0].quality, 1000);
}

// Two handles on one directory: stores through a are listed by b without reopening.
TEST(MessageStore, HandlesSeeEachOthersCommitsAndFiltersBindValues)
{
    const fs::path dir = freshDir("handles");
    MessageStore a(dir);
    MessageStore b(dir);
    a.storeNavtex("KA01", kT0, {"KA01", "X"});
    a.storeNavtex("KB02", kT0, {"KB02", "X"});
    a.storeNavtex("LA03", kT0, {"LA03", "X"});
    b.storeBulletin("@ABC", kT0, {"ZCZC ABC"});
    EXPECT_EQ(b.list().size(), 4u);
    EXPECT_EQ(a.list().size(), 4u);

    // Filter strings are parsed. Quotes that smuggle more SQL, columns outside the allowed set
    // such as Message, and bare "or 1=1" terms are all refused. An empty string gives an empty
    // filter.
    auto f = parseFilterExpression("Type <> '@' and Station = 'K'");
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(b.list(*f).size(), 2u);
    EXPECT_EQ(b.list(*parseFilterExpression("Type = '@'")).size(), 1u);
    EXPECT_FALSE(parseFilterExpression("Station = 'K'' or 1=1 --'").has_value());
    // A condition built directly has its value bound as data, so the quoted SQL in it matches no
    // station.
    EXPECT_EQ(b.list({{"Station", true, "K' OR '1'='1"}}).size(), 0u); // a value is only ever a value
    EXPECT_FALSE(parseFilterExpression("Message = 'x'").has_value());
    EXPECT_FALSE(parseFilterExpression("Type = '@' or 1=1").has_value());
    EXPECT_TRUE(parseFilterExpression("")->empty());
}

TEST(MessageStore, GroupDeletionByAge)
{
    const fs::path dir = freshDir("delete");
    MessageStore s(dir);
    s.storeNavtex("KA01", kT0 - 3.5, {"KA01", "X"}); // 3 whole days old: kept with "3"
    s.storeNavtex("KA02", kT0 - 4.0, {"KA02", "X"}); // 4 days: deleted
    s.storeNavtex("LA03", kT0 - 10, {"LA03", "X"});  // other station
    s.storeBulletin("@XYZ", kT0 - 10, {"ZCZC XYZ"});
    // LA03 survives because only station K matches. The second call, with 0 days, removes the
    // ten-day-old bulletin.
    EXPECT_EQ(s.deleteGroup(*parseFilterExpression("Type <> '@' and Station = 'K'"), 3, kT0), 1);
    EXPECT_TRUE(s.find("KA01").has_value());
    EXPECT_EQ(s.deleteGroup(*parseFilterExpression("Type = '@'"), 0, kT0), 1);
    EXPECT_EQ(s.list().size(), 2u);
}

// A table created with the older ten-column layout is detected on open and rebuilt with every row
// kept. The next open finds it Existing.
TEST(MessageStore, OldTenFieldTableIsRebuiltKeepingEveryMessage)
{
    const fs::path dir = freshDir("rebuild");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir / "NAVTEX.dbf").c_str(), &db), SQLITE_OK);
        const char* sql =
            "CREATE TABLE NAVTEX (ID CHAR(4), Type CHAR(1), Station CHAR(1), FIRSTRX DATETIME, LASTRX DATETIME,"
            " Quality INTEGER, Received INTEGER, Replaced INTEGER, Message TEXT, RXORDER FLOAT);"
            "CREATE INDEX IDIndex ON NAVTEX(ID);"
            "INSERT INTO NAVTEX VALUES ('KA01','A','K',46000,46001,990,2,1,'KA01\r\nOLD',2954000);"
            "INSERT INTO NAVTEX VALUES ('@SMR','@','@',46002,46002,1000,1,0,'ZCZC SMR',2953998);";
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    MessageStore s(dir);
    EXPECT_EQ(s.opened(), MessageStore::Opened::Rebuilt);
    // In IdIndex order "@SMR" sorts before "KA01", so the navtex row is at index 1.
    auto all = s.list({}, MessageStore::Order::IdIndex);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].id, "KA01");
    EXPECT_EQ(all[1].message, "KA01\r\nOLD");
    EXPECT_EQ(all[1].received, 2);
    // The expected value comes from LASTRX (46001), not from the stored RXORDER 2954000.
    EXPECT_DOUBLE_EQ(all[1].rxlOrder, 3000000.0 - 46001);
    MessageStore again(dir);
    EXPECT_EQ(again.opened(), MessageStore::Opened::Existing);
}

// A file that is not an SQLite database must raise TableError and stay untouched: 8 header bytes
// plus 600 blanks is still 608 bytes.
TEST(MessageStore, ForeignCorruptOrUnwritableFilesGiveClearErrors)
{
    const fs::path dir = freshDir("bad");
    {
        std::ofstream f(dir / "NAVTEX.dbf", std::ios::binary);
        f << std::string("\x03\x7d\x0b\x0f\x02\x00\x00\x00", 8) << std::string(600, ' '); // a dBase header
    }
    try {
        MessageStore s(dir);
        FAIL() << "foreign file opened";
    } catch (const tellur::storage::TableError& e) {
        EXPECT_NE(std::string(e.what()).find("Error accessing the Borland Database Engine"), std::string::npos);
    }
    EXPECT_EQ(fs::file_size(dir / "NAVTEX.dbf"), 608u) << "the user's file is left alone";

    // A real table damaged in its data pages: every use fails cleanly or works, nothing crashes.
    const fs::path damaged = freshDir("damaged");
    {
        MessageStore s(damaged);
        for (int i = 0; i < 200; ++i)
            s.storeNavtex("KA" + std::to_string(10 + i % 90), kT0 + i, {"KA", std::string(300, 'A' + i % 26)});
        // Packing first makes the 200 records fill the pages that the loop below overwrites.
        s.pack();
    }
    {
        std::fstream f(damaged / "NAVTEX.dbf", std::ios::in | std::ios::out | std::ios::binary);
        std::mt19937 rng(11);
        // Overwrites one byte every 97 bytes from offset 4096 up to 40000 with seeded random
        // values, so each run damages the same places.
        for (std::streamoff pos = 4096; pos < 40000; pos += 97) {
            f.seekp(pos);
            f.put(static_cast<char>(rng()));
        }
    }
    // Either outcome passes, as long as a failure arrives as a TableError with a message.
    try {
        MessageStore s(damaged);
        s.storeNavtex("KB01", kT0, {"KB01", "X"});
        s.list();
    } catch (const tellur::storage::TableError& e) {
        EXPECT_NE(std::string(e.what()), "");
    }

    // Skipped for root, whose writes ignore directory permission bits, so the store could be
    // created anyway.
    if (::geteuid() != 0) {
        const fs::path ro = freshDir("readonly");
        ::chmod(ro.c_str(), 0555);
        EXPECT_THROW(MessageStore s(ro), tellur::storage::TableError);
        ::chmod(ro.c_str(), 0755);
    }
}

TEST(MessageStore, SurvivesKillDuringABurstOfStores)
{
    const fs::path dir = freshDir("kill");
    {
        MessageStore create(dir);
    }
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child stores forever and writes each index to the pipe only after storeNavtex has
    // returned. Every index the parent reads is therefore a store that finished.
    if (pid == 0) {
        ::close(pipefd[0]);
        MessageStore s(dir);
        for (int i = 0;; ++i) {
            char id[8];
            // i = 150 gives "KB50". Four characters plus the terminator fit in id[8].
            std::snprintf(id, sizeof id, "K%c%02d", 'A' + (i / 100) % 26, i % 100);
            s.storeNavtex(id, kT0 + i, {id, "BODY " + std::to_string(i)});
            // report each committed store to the parent
            if (::write(pipefd[1], &i, sizeof i) != sizeof i)
                ::_exit(1);
        }
    }
    ::close(pipefd[1]);
    int last = -1, v = 0;
    // Reads reports until store 150 is confirmed, then kills the child with no chance to clean up.
    while (last < 150 && ::read(pipefd[0], &v, sizeof v) == sizeof v)
        last = v;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // Reports written just before the kill are still in the pipe and raise last further.
    while (::read(pipefd[0], &v, sizeof v) == sizeof v)
        last = v;
    ::close(pipefd[0]);
    MessageStore s(dir);
    auto all = s.list();
    // The store may hold more than last + 1 rows, because a store can finish after its report was
    // missed or before the kill.
    EXPECT_GE(static_cast<int>(all.size()), last + 1);
    for (int i = 0; i <= last; ++i) {
        char id[8];
        std::snprintf(id, sizeof id, "K%c%02d", 'A' + (i / 100) % 26, i % 100);
        ASSERT_TRUE(s.find(id).has_value()) << id;
    }
}

// Killed again and again at varying moments of a store (or of the pack that rewrites the whole
// table), the message store stays whole: the database passes its integrity check after every
// kill and every store the writer had finished is still there.
TEST(MessageStore, KillLoopNeverLeavesACorruptOrTruncatedStore)
{
    const fs::path dir = freshDir("kill_loop");
    {
        MessageStore create(dir);
    }
    std::vector<std::string> committed;
    // One letter for the run, one for k / 100, then k % 100: run 2, k 5 gives "CA05". Ids never
    // repeat across runs.
    auto idOf = [](int run, int k) {
        char id[8];
        std::snprintf(id, sizeof id, "%c%c%02d", 'A' + run % 26, 'A' + k / 100 % 26, k % 100);
        return std::string(id);
    };
    for (int run = 0; run < 10; ++run) {
        int pipefd[2];
        ASSERT_EQ(::pipe(pipefd), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipefd[0]);
            MessageStore s(dir);
            for (int k = 0;; ++k) {
                const std::string id = idOf(run, k);
                s.storeNavtex(id, kT0 + k, {"ZCZC " + id, std::string(200 + k % 50, 'A' + k % 26), "NNNN"});
                // A pack after every seventh store, so some kills land while the whole table is
                // being rewritten.
                if (k % 7 == 6)
                    s.pack();
                if (::write(pipefd[1], &k, sizeof k) != sizeof k)
                    ::_exit(1);
            }
        }
        ::close(pipefd[1]);
        // The kill falls after a varying number of finished stores, then a varying time into the next.
        int last = -1, v = 0;
        // The kill threshold changes with the run (3 to 7 stores), and the yields below add 0 to
        // 120 more scheduler turns. Together they spread the kill over different moments of a
        // store.
        while (last < 3 + run % 5 && ::read(pipefd[0], &v, sizeof v) == sizeof v)
            last = v;
        for (int y = 0; y < run % 4 * 40; ++y)
            ::sched_yield();
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        while (::read(pipefd[0], &v, sizeof v) == sizeof v)
            last = v;
        ::close(pipefd[0]);
        // Ids from every run build up, so each later run also checks that earlier commits survived
        // its own kills and packs.
        for (int k = 0; k <= last; ++k)
            committed.push_back(idOf(run, k));

        {
            // Checks the raw database file directly, apart from MessageStore, before the store is
            // reopened.
            tellur::storage::TableDatabase db(dir / kMessageStoreFile, false);
            auto check = db.prepare("PRAGMA integrity_check");
            ASSERT_TRUE(check.step());
            EXPECT_EQ(check.text(0), "ok") << "run " << run;
        }
        MessageStore s(dir);
        for (const std::string& id : committed)
            ASSERT_TRUE(s.find(id).has_value()) << "run " << run << ": " << id;
    }
}

TEST(MessageStore, ImportFramesNavtexAndBulletinsAndPacks)
{
    const fs::path dir = freshDir("import");
    MessageStore s(dir);
    const fs::path file = dir / "in.txt";
    {
        std::ofstream f(file, std::ios::binary);
        // Text before the first ZCZC is skipped. A bulletin header and a NAVTEX header in one file
        // give one record each.
        f << "junk\r\nZCZC KA05\r\nGALE\r\nNNNN\r\nZCZC SMRO01 YRBK\r\nAAXX 09121\r\nNNNN\r\n";
    }
    EXPECT_EQ(s.importTextFile(file, kT0), 2);
    auto k = s.find("KA05");
    ASSERT_TRUE(k.has_value());
    // Imported text keeps "ZCZC" on its own line, with the id on the next.
    EXPECT_EQ(k->message, "ZCZC\r\nKA05\r\nGALE\r\nNNNN");
    auto b = s.find("@SMR");
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->message, "ZCZC\r\n SMR\r\n1 YRBK\r\nAAXX 09121\r\nNNNN");
    // A file that cannot be opened returns -1 rather than 0.
    EXPECT_EQ(s.importTextFile(dir / "missing.txt", kT0), -1);

    tellur::RecordingEventLog log;
    s.packAndLog(log);
    EXPECT_TRUE(log.contains("Navtex.dbf pack & Close result: The table was successfully rebuilt."));
}

// The same four messages written with each line end a file can have; a lone "ZCZC" takes its
// identifier from the next line.
TEST(MessageStore, ImportTakesEveryLineEndAlike)
{
    // Four messages; the second and fourth headers are a lone "ZCZC" followed by the id or
    // bulletin line.
    const std::vector<std::string> lines = {
        "ZCZC KA05", "GALE WARNING",       "WIND NW 8",  "NNNN", "ZCZC", "EB12",        "FOG IN DOVER STRAIT", "NNNN",
        "ZCZC 321",  "SMRO01 YRBK 211200", "AAXX 21121", "NNNN", "ZCZC", "SMRO02 YRBK", "15015 02999",         "NNNN"};
    const std::map<std::string, std::string> expected = {
        {"KA05", "ZCZC\r\nKA05\r\nGALE WARNING\r\nWIND NW 8\r\nNNNN"},
        {"EB12", "ZCZC\r\nEB12\r\nFOG IN DOVER STRAIT\r\nNNNN"},
        {"@321", "ZCZC\r\n 321\r\nSMRO01 YRBK 211200\r\nAAXX 21121\r\nNNNN"},
        {"@SMR", "ZCZC\r\n SMR\r\n2 YRBK\r\n15015 02999\r\nNNNN"}};
    // Each line end in turn, each in a fresh directory, must give the same four records with CRLF
    // inside the stored text.
    for (const char* end : {"\r\n", "\n", "\r"}) {
        const fs::path dir = freshDir("import_ends");
        std::string text;
        for (const std::string& l : lines)
            text += l + end;
        const fs::path file = dir / "in.txt";
        std::ofstream(file, std::ios::binary) << text;
        MessageStore s(dir);
        EXPECT_EQ(s.importTextFile(file, kT0), 4) << testing::PrintToString(end);
        for (const auto& [id, message] : expected) {
            auto m = s.find(id);
            ASSERT_TRUE(m.has_value()) << id << " " << testing::PrintToString(end);
            EXPECT_EQ(m->message, message) << testing::PrintToString(end);
        }
    }
}

// What the receive window wrote to its capture file goes back into the store as it was received.
TEST(MessageStore, CaptureFileImportsBackToWhatWasReceived)
{
    const fs::path dir = freshDir("capture_import");
    struct Quiet final : TextStationListener {
        void messageFramed(const FramedMessage&, int, bool) override {}
    } listener;
    TextStationSettings settings;
    // With these settings the station writes the Capture.txt that is read back below, and fills
    // its store in the received folder.
    settings.ptc = true;
    settings.textFolder = dir / "text";
    settings.databaseFolder = dir / "received";
    {
        TextStation station(settings, listener);
        ASSERT_EQ(station.open(kT0), "");
        station.applyMode(kDefaultRttyModes[6]);
        const std::string air =
            "RYRY ZCZC KA05\r\nGALE WARNING\r\nWIND NW 8\r\nNNNN\r\n\r\nZCZC EB12\r\nFOG IN DOVER STRAIT\r\n"
            "VISIBILITY 0.5 NM\r\nNNNN\r\n";
        // Each character is widened to one item, so the station frames the text exactly as
        // written.
        station.decode(std::vector<std::uint16_t>(air.begin(), air.end()), kT0);
        station.consume(kT0);
        station.flushDisplay();
        station.close(kT0, nullptr);
    }
    MessageStore received(settings.databaseFolder);
    MessageStore imported(dir / "imported");
    EXPECT_EQ(imported.importTextFile(settings.textFolder / "Capture.txt", kT0), 2);
    for (const char* id : {"KA05", "EB12"}) {
        auto r = received.find(id);
        auto i = imported.find(id);
        ASSERT_TRUE(r && i) << id;
        // The import keeps the "ZCZC" line that the live store leaves out; otherwise the texts
        // match.
        EXPECT_EQ(i->message, "ZCZC\r\n" + r->message);
    }
    EXPECT_EQ(imported.list().size(), 2u);
}

// Three entries, then two orders. Rindex puts both radio "1" rows first, "Alpha" before "beta".
// Dindex puts both spellings of "alpha" ahead of "beta". A second handle sees the table that the
// first created.
TEST(FrequencyList, CreatesTableAndSortsByItsOrders)
{
    const fs::path dir = freshDir("freq");
    using tellur::storage::FrequencyList;
    FrequencyList fl(dir);
    fl.append({0, "7040", "1", "beta"});
    fl.append({0, "14230", "1", "Alpha"});
    fl.append({0, "3855", "2", "alpha"});
    auto r = fl.entries(FrequencyList::Order::Rindex);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].freq, "14230");
    EXPECT_EQ(r[1].freq, "7040");
    EXPECT_EQ(r[2].radio, "2");
    auto d = fl.entries(FrequencyList::Order::Dindex);
    EXPECT_EQ(d[0].freq, "14230");
    EXPECT_EQ(d[1].freq, "3855");
    FrequencyList second(dir);
    EXPECT_EQ(second.entries(FrequencyList::Order::Natural).size(), 3u);
}

// Heap in use while the web view stays open through an hour of simulated reception: a FAX chart
// saved every five minutes, a NAVTEX message stored every minute (and sent on as NRX sentences),
// the station's state given each second, and an open page asking for its JSON every two seconds
// and for the thumbnail of each new picture. The view keeps a bounded thumbnail cache and opens
// the store once, so the heap grows only by the thumbnails of the new pictures until the cache
// is full (64 of a few kB each), not with the number of requests. Counters: heap in use (kB,
// glibc's count of allocated bytes) after 10, 30 and 60 simulated minutes, and the growth from 10
// to 60.
#include "platform/navtex_forwarder.h"
#include "platform/web_view.h"
#include "storage/picture_files.h"
#include "storage/rgb_picture.h"
#include "text/message_store.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace tellur;

double heapKb()
{
    return double(mallinfo2().uordblks) / 1024.0;
}

platform::WebRequest get(const char* path, const char* query = "")
{
    platform::WebRequest r;
    r.path = QString::fromLatin1(path);
    r.query = QUrlQuery(QString::fromLatin1(query));
    r.peer = QHostAddress(QHostAddress::LocalHost);
    return r;
}

void hourOfReception(benchmark::State& state)
{
    int argc = 1;
    char name[] = "bench_web_memory";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    for (auto _ : state) {
        const fs::path root = fs::temp_directory_path() / ("tellur_bench_web_" + std::to_string(::getpid()));
        fs::remove_all(root);
        const platform::WebViewFolders folders{root / "FAX-Lastreceived", root / "SSTV-Lastreceived",
                                               root / "NAVTEX-Database"};
        for (const fs::path& f : {folders.fax, folders.sstv, folders.navtex})
            fs::create_directories(f);
        text::MessageStore writer(folders.navtex);
        platform::StationWebView view(folders, {});
        NavigationOutputSettings nav;
        nav.udp = true;
        nav.udpTarget = {"127.0.0.1", 9}; // the discard port: sent, never read
        platform::NavtexForwarder forwarder(nav, 0);
        forwarder.start();
        forwarder.watchStore(folders.navtex, 0);
        storage::RgbPicture chart(900, 300);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 900; ++x)
                chart.setPixel(x, y, (x / 30 + y / 30) % 2 ? 0xF0F0F0 : 0x202020);

        double at10 = 0, at30 = 0, at60 = 0;
        std::size_t bytes = 0;
        for (int second = 1; second <= 3600; ++second) {
            platform::WebLiveState live;
            live.stationTime = "14-Mar 12:" + std::to_string(second / 60);
            live.operatingType = "Sound Card: HF-Fax";
            live.inputLevel = 180 + second % 20;
            live.events.push_back({"14-Mar 13:00", "Chart", "HF-Fax", false});
            view.setLiveState(live);
            if (second % 60 == 0) {
                const std::string id =
                    "K" + std::string(1, char('A' + second / 60 % 12)) + std::to_string(10 + second / 60 % 90);
                writer.storeNavtex(id, 46000.5 + second / 86400.0,
                                   {"ZCZC " + id, "GALE WARNING " + std::to_string(second), "NNNN"});
                forwarder.checkStore();
            }
            if (second % 300 == 0) {
                const std::string file = "HF-Fax_" + std::to_string(second) + ".png";
                storage::writePicture(folders.fax / file, chart);
                bytes += std::size_t(view.handle(get(("/thumb/fax/" + file).c_str())).body.size());
            }
            if (second % 2 == 0) {
                for (const char* page : {"/api/", "/api/pictures", "/api/schedule"})
                    bytes += std::size_t(view.handle(get(page)).body.size());
                bytes += std::size_t(view.handle(get("/api/messages", "station=K")).body.size());
            }
            if (second == 600)
                at10 = heapKb();
            if (second == 1800)
                at30 = heapKb();
            if (second == 3600)
                at60 = heapKb();
        }
        benchmark::DoNotOptimize(bytes);
        state.counters["heap_10min_kB"] = at10;
        state.counters["heap_30min_kB"] = at30;
        state.counters["heap_60min_kB"] = at60;
        state.counters["growth_10_to_60min_kB"] = at60 - at10;
        fs::remove_all(root);
    }
}

} // namespace

BENCHMARK(hourOfReception)->Iterations(1)->Unit(benchmark::kSecond);

// Every save of octtool onto a disk that fills up: the n-th write of the run
// fails with the system's own full-disk error (ENOSPC, ERROR_DISK_FULL)
// through the file layer's failure point, and every write after it too, as
// on a full device. Each run ends with exit code 1, one line saying "no
// space left on the device", the file that was there before unchanged, and
// no other file (no temporary, no partial output). The Linux-only test
// tests/fail/full_disk/run does the same on a real tmpfs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fail_inject.h"
#include "test_files.h"
#include "tool.h"

namespace octtest {
namespace {

namespace fs = std::filesystem;
namespace plat = oct::plat;

// Runs spread over each command's writes, so that the sanitized and wine
// runs stay short; most saves make fewer.
constexpr std::int64_t kRunsPerCommand = 25;

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(e.path(), folder).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OctToolFullDisk, EverySaveKeepsTheOldFileAndSaysTheDiskIsFull) {
    TempDir dir;
    const fs::path data = OCT_CORPUS_DIR;
    fs::create_directories(dir.path("in"));
    fs::copy_file(fs::path(OCT_SAMPLES_DIR) / "harvesters-320.bmp", dir.path("in/photo.bmp"));
    fs::copy_file(data / "png/pngsuite/basn6a08.png", dir.path("in/alpha.png"));
    writeFile(dir.path("in/shapes.draw"), Bytes{'b', 'o', 'x', ' ', '1', ' ', '1', ' ', '9', ' ', '5', '\n'});
    const std::string in = dir.path("in").string() + "/";
    std::ostringstream sink;
    oct::tool::ToolContext quiet{.out = sink, .err = sink};
    auto run = [&](const std::vector<std::string>& args, oct::tool::ToolContext& context) {
        const std::vector<std::string_view> views(args.begin(), args.end());
        return oct::tool::toolRun(views, context);
    };
    ASSERT_EQ(run({"pack", in + "photo.bmp", in + "photo.pk"}, quiet), 0);

    // OUT stands for the output file, which holds older bytes before each
    // run; for "convert -o", OUT is the folder, and its file photo.oct.
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* file;  // in OUT's folder
    } saves[] = {
        {"convert to a level file", {"convert", in + "photo.bmp", "OUT"}, "out.oct"},
        {"convert to BMP", {"convert", in + "alpha.png", "OUT"}, "out.bmp"},
        {"convert to PNG", {"convert", in + "photo.bmp", "OUT"}, "out.png"},
        {"bmp at 8 bits", {"bmp", "--depth", "8", in + "photo.bmp", "OUT"}, "out.bmp"},
        {"resize", {"resize", "40x30", in + "alpha.png", "OUT"}, "out.png"},
        {"draw", {"draw", "OUT", "32", "16", "32", in + "shapes.draw"}, "out.bmp"},
        {"pack", {"pack", in + "photo.bmp", "OUT"}, "out"},
        {"unpack", {"unpack", in + "photo.pk", "OUT"}, "out.bmp"},
        {"archive create", {"archive", "create", "OUT", "photo=" + in + "photo.bmp"}, "out.pak"},
        {"convert -o", {"convert", "-o", "OUT", in + "photo.bmp"}, "photo.oct"},
    };
    const Bytes old{'o', 'l', 'd', ' ', 'b', 'y', 't', 'e', 's'};
    int failingRuns = 0;
    for (const auto& save : saves) {
        SCOPED_TRACE(save.name);
        const bool toFolder = std::string(save.file) == "photo.oct";
        const fs::path folder = dir.path(std::string("run-") + save.name);
        const fs::path target = folder / save.file;
        std::vector<std::string> args = save.args;
        for (std::string& a : args)
            if (a == "OUT") a = toFolder ? folder.string() : target.string();
        auto prepare = [&] {
            fs::remove_all(folder);
            fs::create_directories(folder);
            writeFile(target, old);
        };
        // The run without failures: how many writes it makes.
        prepare();
        plat::failCallAt(plat::FailKind::FileWrite, INT64_MAX);
        ASSERT_EQ(run(args, quiet), 0);
        const std::int64_t writes = plat::failCallsSeen(plat::FailKind::FileWrite);
        plat::failNone();
        ASSERT_GT(writes, 0) << "no write went through the file layer";
        ASSERT_NE(readFile(target), old);
        const std::int64_t stride = std::max<std::int64_t>(1, writes / kRunsPerCommand);
        for (std::int64_t n = 1; n <= writes; n += stride) {
            prepare();
            std::ostringstream out, err;
            oct::tool::ToolContext context{.out = out, .err = err};
            plat::failCallAt(plat::FailKind::FileWrite, n, true);
            const int code = run(args, context);
            plat::failNone();
            EXPECT_EQ(code, 1) << "write " << n << " of " << writes;
            const std::string said = err.str();
            EXPECT_NE(said.find("no space left on the device"), std::string::npos) << "write " << n << ": " << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "write " << n << ": " << said;
            EXPECT_EQ(readFile(target), old) << "write " << n << ": the old file changed";
            EXPECT_EQ(namesIn(folder), std::vector<std::string>{save.file}) << "write " << n << ": more left";
            ++failingRuns;
        }
    }
    EXPECT_GE(failingRuns, static_cast<int>(std::size(saves)));
}

}  // namespace
}  // namespace octtest

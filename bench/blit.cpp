// bench-link: morun_dxdraw pkg:pixman-1
// The blitters on an 800x600 frame beside memcpy/memset and pixman's composite operators, in one
// run: Blt of the hot modes on every two-pixel path and with the one-pixel family alone ("-m"),
// Fill, a typical frame, and every member of both tables called directly. Prints the ratios.
#include "dxdraw/blit/blit.h"
#include "dxdraw/surface/surface.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kW = 800, kH = 600;

// Fills a 32-bit surface from a fixed seed, so each run blits the same pixels. The top byte, T, is
// transparency and not alpha: 0 is opaque and 255 fully transparent.
DxDraw::DxSurface* RandomSurface(int w, int h, uint32_t seed)
{
    DxDraw::DxSurface* s = CreateSurface(32);
    s->Create(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(s->PixelAddress(0, y));
        for (int x = 0; x < w; ++x) {
            // Sprite-like T: mostly opaque or transparent, some edges.
            const uint32_t r = rng();
            // The two low bits choose the kind of pixel: 0 gives transparent (a quarter of them),
            // 1 takes T from the top byte (another quarter), 2 and 3 give opaque (half). For
            // example r = 0x80123405 ends in 01, so T is 0x80.
            const uint32_t t = (r & 3) == 0 ? 0xFF : (r & 3) == 1 ? (r >> 24) : 0;
            row[x] = (r & 0x00FFFFFF) | t << 24;
        }
    }
    return s;
}

// A sprite as pictures have them: opaque shapes with soft edges on a transparent ground.
DxDraw::DxSurface* ShapedSurface(int w, int h)
{
    DxDraw::DxSurface* s = CreateSurface(32);
    s->Create(w, h);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(s->PixelAddress(0, y));
        for (int x = 0; x < w; ++x) {
            // The picture repeats in cells of 200x300 with the centre at (100, 150), so an 800x600
            // surface holds eight discs.
            const int cx = x % 200 - 100, cy = y % 300 - 150;
            const int r2 = cx * cx + cy * cy;
            // Squared distances avoid a root. Inside radius 80 T is 0, from radius 100 on it is
            // 255, and between them it rises with the square: at radius 90, (8100 - 6400) * 255 /
            // 3600 = 120.
            const uint32_t t = r2 < 80 * 80 ? 0 : r2 >= 100 * 100 ? 255 : uint32_t((r2 - 6400) * 255 / 3600);
            // The remainder stays below 0xFFFFFF, so the colour never spills into the T byte.
            row[x] = t << 24 | uint32_t(x * 7 + y) % 0xFFFFFF;
        }
    }
    return s;
}

// Everything the benchmarks blit, made once. The surfaces have initialisers of their own and so
// exist before the constructor body reads shaped. The pixman images use the vectors' memory
// directly, so the vectors must not be resized or moved afterwards.
struct Frame {
    DxDraw::DxSurface* dst = RandomSurface(kW, kH, 1);
    DxDraw::DxSurface* src = RandomSurface(kW, kH, 2);
    DxDraw::DxSurface* mask = RandomSurface(kW, kH, 3);
    DxDraw::DxSurface* sprite = RandomSurface(400, 600, 4);
    DxDraw::DxSurface* window = RandomSurface(800, 200, 5);
    DxDraw::DxSurface* shaped = ShapedSurface(kW, kH);
    std::vector<uint32_t> a, b, c;
    std::vector<uint8_t> a8;
    pixman_image_t *pa, *pb, *pc, *pmask, *solid;
    Frame() : a(size_t(kW) * kH), b(size_t(kW) * kH), c(size_t(kW) * kH), a8(size_t(kW) * kH)
    {
        // The shaped sprite premultiplied, for pixman.
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                uint32_t v;
                std::memcpy(&v, shaped->PixelAddress(x, y), 4);
                // pixman wants alpha and premultiplied colour, so T is inverted and each channel
                // scaled. T 120 gives alpha 135, and a channel of 200 becomes 200 * 135 / 255 =
                // 105.
                const uint32_t al = 255 - (v >> 24);
                uint32_t px = al << 24;
                for (int k = 0; k < 3; ++k)
                    px |= (((v >> (8 * k)) & 0xFF) * al / 255) << (8 * k);
                c[size_t(y) * kW + x] = px;
            }
        std::mt19937 rng(7);
        for (size_t i = 0; i < a.size(); ++i) {
            // Premultiplied: colour bytes at most alpha.
            const uint32_t al = rng() & 0xFF, v = rng();
            uint32_t px = al << 24;
            // This c is the channel number and hides the vector c inside the loop.
            for (int c = 0; c < 3; ++c)
                px |= (((v >> (8 * c)) & 0xFF) * al / 255) << (8 * c);
            b[i] = px;
            // The destination gets alpha 255 throughout, while b, the source, has random alpha.
            a[i] = rng() | 0xFF000000u;
            a8[i] = uint8_t(rng());
        }
        // pixman takes the stride in bytes, hence kW * 4 for the 32-bit images.
        pa = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, a.data(), kW * 4);
        pb = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, b.data(), kW * 4);
        pc = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, c.data(), kW * 4);
        // One byte a pixel makes the stride kW. pixman requires a multiple of four, which 800
        // meets; a new kW must meet it too.
        pmask = pixman_image_create_bits(PIXMAN_a8, kW, kH, reinterpret_cast<uint32_t*>(a8.data()), kW);
        // pixman colours have 16 bits a channel. 0x8080 is 0x80 widened, so this mask matches the
        // level 128 of the opacity128 benchmark.
        const pixman_color_t half{0, 0, 0, 0x8080};
        solid = pixman_image_create_solid_fill(&half);
    }
};

// Built by the first benchmark to run, before its loop. All share the one destination, which keeps
// whatever the benchmark before left in it.
Frame& F()
{
    static Frame frame;
    return frame;
}

// 800 * 600 * 4 = 1,920,000 bytes.
constexpr int64_t kFrameBytes = int64_t{kW} * kH * 4;

// Called after the timing loop. bytes is the amount for one iteration.
void Bytes(benchmark::State& state, int64_t bytes)
{
    state.SetBytesProcessed(state.iterations() * bytes);
}

void Memcpy(benchmark::State& state)
{
    Frame& f = F();
    for (auto _ : state) {
        std::memcpy(f.dst->GetBits(), f.src->GetBits(), kFrameBytes);
        // Makes the compiler treat the written memory as read, so the copy cannot be optimised
        // away. The other loops need it for the same reason.
        benchmark::ClobberMemory();
    }
    Bytes(state, kFrameBytes);
}

void Memset(benchmark::State& state)
{
    Frame& f = F();
    for (auto _ : state) {
        std::memset(f.dst->GetBits(), 0x5A, kFrameBytes);
        benchmark::ClobberMemory();
    }
    Bytes(state, kFrameBytes);
}

// maskKind 1 selects the solid half mask, 2 the a8 mask, and any other value none. Results go into
// pa, so each iteration composites onto the last one's output.
void Pixman(benchmark::State& state, pixman_op_t op, int maskKind, bool shaped = false)
{
    Frame& f = F();
    pixman_image_t* mask = maskKind == 1 ? f.solid : maskKind == 2 ? f.pmask : nullptr;
    for (auto _ : state) {
        pixman_image_composite32(op, shaped ? f.pc : f.pb, mask, f.pa, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::ClobberMemory();
    }
    Bytes(state, kFrameBytes);
}

// Blt on the given two-pixel path, or with the one-pixel family alone when path is null.
void Blt(benchmark::State& state, uint32_t flags, int level, const BlitPath* path, int width, bool shaped = false)
{
    Frame& f = F();
    InitDxDraw();
    // The choice of blitter family and path is global and outlasts a benchmark, so it is set again
    // here before the loop, whatever ran earlier.
    EnableMmxBlit(path != nullptr);
    if (path)
        SetBlitPath(*path);
    // The level is narrowed to 16 bits; the largest in kHot is 300. The mask surface is passed in
    // every mode.
    BlitParams p{flags, int16_t(level), 0, f.mask};
    // A width of 799 leaves each row one pixel over after 399 pairs, which brings in the handling
    // of an odd end.
    const RECT r{0, 0, width, kH};
    for (auto _ : state) {
        f.dst->Blt(0, 0, shaped ? f.shaped : f.src, &r, nullptr, &p);
        benchmark::ClobberMemory();
    }
    Bytes(state, int64_t{width} * kH * 4);
}

void Fill(benchmark::State& state, const BlitPath* path)
{
    Frame& f = F();
    InitDxDraw();
    EnableMmxBlit(path != nullptr);
    for (auto _ : state) {
        f.dst->Fill(nullptr, 0x123456, 255);
        benchmark::ClobberMemory();
    }
    Bytes(state, kFrameBytes);
}

// Fill, background, three 400x600 sprites with source alpha, the 800x200 window at opacity 128.
constexpr int64_t kTypicalBytes = kFrameBytes * 2 + 3 * int64_t{400} * 600 * 4 + int64_t{800} * 200 * 4;

// Draws back to front, as a game frame would: each step paints over the one before, so the order
// decides what is blended with what. The bytes counted are those of all the layers, 7,360,000 in
// total, and not those of the visible frame.
void TypicalFrame(benchmark::State& state, const BlitPath* path)
{
    Frame& f = F();
    InitDxDraw();
    EnableMmxBlit(path != nullptr);
    if (path)
        SetBlitPath(*path);
    BlitParams sprite{BlitFlagSourceAlpha, 0, 0, nullptr}, window{2, 128, 0, nullptr};
    for (auto _ : state) {
        f.dst->Fill(nullptr, 0, 255);
        f.dst->Blt(0, 0, f.src, nullptr, nullptr, nullptr);
        // The sprites stand at x = 0, 200 and 400, so neighbours overlap by 200 pixels and the
        // last ends at the right edge.
        for (int i = 0; i < 3; ++i)
            f.dst->Blt(i * 200, 0, f.sprite, nullptr, nullptr, &sprite);
        // 400 + 200 = 600, so the window rests exactly on the bottom edge.
        f.dst->Blt(0, 400, f.window, nullptr, nullptr, &window);
        benchmark::ClobberMemory();
    }
    Bytes(state, kTypicalBytes);
}

// The memcpy of the same bytes as the typical frame.
void TypicalMemcpy(benchmark::State& state)
{
    Frame& f = F();
    for (auto _ : state) {
        // Stands for the fill; the copies after it stand for the background, the sprites and the
        // window. Sizes match the frame's layers, but each is one block from the start of the
        // buffer, without rows to step over.
        std::memset(f.dst->GetBits(), 0, kFrameBytes);
        std::memcpy(f.dst->GetBits(), f.src->GetBits(), kFrameBytes);
        for (int i = 0; i < 3; ++i)
            std::memcpy(f.dst->GetBits(), f.src->GetBits(), 400 * 600 * 4);
        std::memcpy(f.dst->GetBits(), f.src->GetBits(), 800 * 200 * 4);
        benchmark::ClobberMemory();
    }
    Bytes(state, kTypicalBytes);
}

// Calls a table entry directly, without going through DxSurface::Blt. The size passed must
// therefore fit all three surfaces, which are 800x600 each.
void Member(benchmark::State& state, BlitFunc fn, uint32_t mode, uint32_t flags, int level)
{
    Frame& f = F();
    BlitParams p{mode | flags, int16_t(level), 0xFFFFFFFF, nullptr};
    for (auto _ : state) {
        fn(f.dst->PixelAddress(0, 0), f.src->PixelAddress(0, 0), f.mask->PixelAddress(0, 0), kW, &p,
           f.dst->GetPitch(), f.src->GetPitch(), f.mask->GetPitch(), kH);
        benchmark::ClobberMemory();
    }
    Bytes(state, kFrameBytes);
}

// Keeps the time of each benchmark by name for the ratios that main prints once the run is over,
// and still prints the usual table.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Aggregates such as mean and median are passed over. With repetitions the runs share a
        // name, so the last one's time stays.
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration)
                ms[r.benchmark_name()] = r.GetAdjustedRealTime() / 1000.0;  // unit: microseconds
        ConsoleReporter::ReportRuns(runs);
    }
};

// main keeps pointers to these elements in its lambdas, so the array has to outlive the run.
const BlitPath kPaths[] = {BlitPath::Scalar, BlitPath::Sse2, BlitPath::Avx2};

std::string PathName(const BlitPath* path) { return path ? BlitPathName(*path) : "one-pixel"; }

// flags holds the operation together with any flag bits. reference must be spelled exactly like a
// registered benchmark, or no ratio is printed.
struct Hot {
    const char* name;
    uint32_t flags;
    int level;
    const char* reference;
};
const Hot kHot[] = {
    {"copy", 0, 0, "memcpy"},
    {"copy_srcalpha", BlitFlagSourceAlpha, 0, "pixman_over"},
    {"opacity128", 2, 128, "pixman_over_solid_mask"},
    {"level192", 1, 192, "memcpy"},
    {"add", 3, 256, "pixman_add"},
    {"sub", 4, 256, "memcpy"},
    {"xor", 10, 256, "memcpy"},
    {"dual_alpha", 11, 200, "memcpy"},
    {"rule", 5, 300, "pixman_over_a8_mask"},
};

}  // namespace

int main(int argc, char** argv)
{
    using benchmark::RegisterBenchmark;
    // Every benchmark has to go through this helper: Collector divides by 1000 on the assumption
    // that times are in microseconds.
    auto us = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); };
    us(RegisterBenchmark("memcpy", Memcpy));
    us(RegisterBenchmark("memset", Memset));
    us(RegisterBenchmark("pixman_src", [](benchmark::State& s) { Pixman(s, PIXMAN_OP_SRC, 0); }));
    us(RegisterBenchmark("pixman_over", [](benchmark::State& s) { Pixman(s, PIXMAN_OP_OVER, 0); }));
    us(RegisterBenchmark("pixman_over_solid_mask", [](benchmark::State& s) { Pixman(s, PIXMAN_OP_OVER, 1); }));
    us(RegisterBenchmark("pixman_over_a8_mask", [](benchmark::State& s) { Pixman(s, PIXMAN_OP_OVER, 2); }));
    us(RegisterBenchmark("pixman_add", [](benchmark::State& s) { Pixman(s, PIXMAN_OP_ADD, 0); }));
    us(RegisterBenchmark("pixman_over_shaped", [](benchmark::State& s) { Pixman(s, PIXMAN_OP_OVER, 0, true); }));

    // Paths this processor cannot run are left out. The null entry added last stands for the
    // one-pixel family alone.
    std::vector<const BlitPath*> paths;
    for (const BlitPath& p : kPaths)
        if (BlitPathSupported(p))
            paths.push_back(&p);
    paths.push_back(nullptr);
    // The names built here are built again in the ratio loop below, so a change to one needs the
    // same change in the other. The lambdas hold copies of path and h, since both are gone or
    // changed by the time they run.
    for (const BlitPath* path : paths) {
        const std::string n = PathName(path);
        us(RegisterBenchmark(("fill/" + n).c_str(), [path](benchmark::State& s) { Fill(s, path); }));
        for (const Hot& h : kHot)
            us(RegisterBenchmark((std::string("blt/") + h.name + "/" + n).c_str(),
                                 [path, h](benchmark::State& s) { Blt(s, h.flags, h.level, path, kW); }));
        us(RegisterBenchmark(("blt/copy_srcalpha_shaped/" + n).c_str(),
                             [path](benchmark::State& s) { Blt(s, BlitFlagSourceAlpha, 0, path, kW, true); }));
        us(RegisterBenchmark(("blt/copy_srcalpha_799/" + n).c_str(),
                             [path](benchmark::State& s) { Blt(s, BlitFlagSourceAlpha, 0, path, 799); }));
        us(RegisterBenchmark(("typical_frame/" + n).c_str(), [path](benchmark::State& s) { TypicalFrame(s, path); }));
    }
    us(RegisterBenchmark("typical_frame_memcpy", TypicalMemcpy));

    // Every member of both tables, with source alpha and a mid level.
    const BlitFunc* active = ActiveMmxBlitTable();
    for (uint32_t mode = 0; mode < uint32_t(kBlitModes); ++mode) {
        // Modes without a blitter are skipped; the printing loop makes the same test.
        if (!BlitTable[mode])
            continue;
        // The low four bits are the operation, so a mode of 18 would be clamped as operation 2.
        const int level = ClampBlitLevel(mode & 15, 300);
        for (uint32_t flags : {0u, BlitFlagSourceAlpha}) {
            const std::string tail = "/mode" + std::to_string(mode) + (flags ? "_sa" : "");
            us(RegisterBenchmark(("member/two_pixel" + tail).c_str(), [=](benchmark::State& s) {
                Member(s, active[mode], mode, flags, level);
            }));
            us(RegisterBenchmark(("member/one_pixel" + tail).c_str(), [=](benchmark::State& s) {
                Member(s, BlitTable[mode], mode, flags, level);
            }));
        }
    }

    // Takes the library's own options, such as the filter, out of argv, so it must come before the
    // run.
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    auto& t = collector.ms;
    // Prints nothing when either time is missing, as happens when a filter leaves a benchmark out.
    // Checking with count first keeps t[...] from adding empty entries.
    auto ratio = [&](const std::string& ours, const std::string& ref) {
        if (t.count(ours) && t.count(ref))
            std::printf("%-34s %8.3f ms  %-24s %8.3f ms  ratio %5.2f\n", ours.c_str(), t[ours], ref.c_str(),
                        t[ref], t[ours] / t[ref]);
    };
    std::printf("\nRatios (ours / reference, one run; two-pixel path chosen here: %s)\n",
                BlitPathName(ActiveBlitPath()));
    for (const BlitPath* path : paths) {
        const std::string n = PathName(path);
        ratio("fill/" + n, "memset");
        for (const Hot& h : kHot)
            ratio(std::string("blt/") + h.name + "/" + n, h.reference);
        ratio("blt/copy_srcalpha_shaped/" + n, "pixman_over_shaped");
        // The reference is the full 800-pixel width, one column more than the blit covers.
        ratio("blt/copy_srcalpha_799/" + n, "pixman_over");
        ratio("typical_frame/" + n, "typical_frame_memcpy");
    }
    std::printf("\nMembers (800x600, level 300 clamped to the operation's range; ratio to memcpy)\n");
    std::printf("%-10s %12s %7s %12s %7s\n", "mode", "two-pixel", "ratio", "one-pixel", "ratio");
    for (uint32_t mode = 0; mode < uint32_t(kBlitModes); ++mode) {
        if (!BlitTable[mode])
            continue;
        // The suffixes must match the tail built at registration.
        for (const char* sa : {"", "_sa"}) {
            const std::string tail = "/mode" + std::to_string(mode) + sa;
            const std::string two = "member/two_pixel" + tail, one = "member/one_pixel" + tail;
            // A row needs both members and the memcpy time, so a filtered run may print few rows
            // or none.
            if (!t.count(two) || !t.count(one) || !t.count("memcpy"))
                continue;
            std::printf("%-10s %9.3f ms %7.2f %9.3f ms %7.2f\n", (std::to_string(mode) + sa).c_str(), t[two],
                        t[two] / t["memcpy"], t[one], t[one] / t["memcpy"]);
        }
    }
    benchmark::Shutdown();
    return 0;
}

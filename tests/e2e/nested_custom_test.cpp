// Custom apertures flashed inside another custom aperture's image, through the engine: drawn and
// turned with the image that flashes them, as blocks and in place; their undefined D-codes named
// alike; a file that cannot be read stops the job with its own message.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "corpus_support.h"

namespace {

namespace fs = std::filesystem;
using corpus::quote;
using corpus::slurp;

constexpr double kPi = 3.14159265358979323846;
const char* const kApt = "APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\nD10 0.010 d Round\n";
const char* const kOneLayerJob = "[General]\nlayers=L1\n\n[L1]\nlayer=TOP,a.gbr\n";

void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

bool oracles() { return corpus::oracles_wanted() && corpus::have_klayout() && corpus::have_ezdxf(); }

using Pt = std::array<double, 2>;

// The orientation codes as the aperture file's tool group gives them.
Pt oriented(int o, const Pt& p) {
    const double x = p[0], y = p[1];
    return o == 1 ? Pt{-y, x} : o == 2 ? Pt{-x, -y} : o == 3 ? Pt{y, -x} : o == 4 ? Pt{-x, y}
         : o == 5 ? Pt{y, x} : o == 6 ? Pt{x, -y} : o == 7 ? Pt{-y, -x} : Pt{x, y};
}

// An image as drawn: filled outlines (file units of its own file) and the custom images it flashes.
struct Image {
    struct Sub {
        int code;  // the flashed aperture's own orientation code
        Pt at;
        const Image* image;
    };
    std::vector<std::vector<Pt>> outlines;
    std::vector<Sub> subs;
};

// Every outline of the image, nested ones too, taken point by point through place.
void flatten(const Image& img, const std::function<Pt(const Pt&)>& place, std::vector<std::vector<Pt>>* out) {
    for (const std::vector<Pt>& o : img.outlines) {
        std::vector<Pt> q;
        for (const Pt& p : o) q.push_back(place(p));
        out->push_back(q);
    }
    for (const Image::Sub& s : img.subs)
        flatten(*s.image,
                [&place, s](const Pt& p) {
                    const Pt t = oriented(s.code, p);
                    return place(Pt{s.at[0] + t[0], s.at[1] + t[1]});
                },
                out);
}

std::vector<Pt> box(double cx, double cy, double w, double h) {
    return {{cx - w / 2, cy - h / 2}, {cx + w / 2, cy - h / 2}, {cx + w / 2, cy + h / 2}, {cx - w / 2, cy + h / 2}};
}

std::vector<Pt> disc(double cx, double cy, double r) {
    std::vector<Pt> d;
    for (int i = 0; i < 256; ++i) d.push_back({cx + r * std::cos(i * kPi / 128), cy + r * std::sin(i * kPi / 128)});
    return d;
}

struct Job {
    corpus::Scratch s;
    int run(const std::string& apt, const std::string& gerber, std::vector<std::string> extra = {},
            const std::string& job = kOneLayerJob) {
        write(s.at("job.apt"), apt);
        write(s.at("a.gbr"), gerber);
        write(s.at("job.ini"), job);
        std::vector<std::string> args = {"-silent", "-f", "job.ini", "-cfg:job.apt", "-out:out.dxf"};
        args.insert(args.end(), extra.begin(), extra.end());
        const int st = corpus::run_vantrel(s.path(), args);
        if (st == 0 && fs::exists(s.at("out.dxf"))) corpus::expect_audit_passes(s.at("out.dxf"));
        return st;
    }
    std::string log() const { return slurp(s.at("out.log")) + slurp(s.at("engine.out")); }
    // dxf_expand.py's lines of the drawing: every entity drawn, block references exploded.
    std::string expand() const {
        const std::string out = s.at("expanded.txt");
        corpus::run("/usr/bin/python3 " + quote(std::string(VANTREL_SOURCE_DIR) + "/tests/e2e/dxf_expand.py") + " " +
                    quote(s.at("out.dxf")) + " > " + quote(out) + " 2>&1");
        return slurp(out);
    }
};

// dxf_expand.py's line of a dot of 0.010 inch at (x, 1), as a drawn flash prints it.
std::string dot_at(double x) {
    char t[64];
    std::snprintf(t, sizeof t, " POLYLINE disc %.4f,1.0000 d0.0050 w0.0050\n", x);
    return t;
}

// The images of the row below: a slab with a quarter-circle corner and a bar beside it (inner),
// flashed three times by another image (outer) as it stands, turned a quarter and mirrored top to
// bottom, beside a dot of its own; the layer flashes the outer image under each of the eight codes
// and once more inside a third image (deep, turned three quarters), which flashes it mirrored
// across the diagonal.
struct Row {
    const char* name;
    double rotation;  // -r:
};

class NestedCustomImage : public ::testing::TestWithParam<Row> {};

// Every nested image lands where the images around it put it and is turned or mirrored as they
// and its own code turn it; a region's arc edge keeps its side under a net mirror. As blocks and
// drawn in place, in both flavours, by KLayout's XOR against the images flattened point by point.
TEST_P(NestedCustomImage, IsTurnedWithTheImagesAroundIt) {
    if (!oracles()) GTEST_SKIP() << "KLayout or ezdxf missing, or VANTREL_ORACLES=0";
    const Row& r = GetParam();
    Image inner, outer, deep;
    std::vector<Pt> slab = {{0, 0}, {3000, 0}};
    for (int i = 0; i <= 90; ++i)
        slab.push_back({2000 + 1000 * std::cos(i * kPi / 180.0), 1000 + 1000 * std::sin(i * kPi / 180.0)});
    slab.push_back({0, 2000});
    inner.outlines = {slab, box(-1000, 500, 400, 1000)};
    outer.outlines = {disc(-2000, -2000, 100)};
    outer.subs = {{0, {0, 0}, &inner}, {1, {7000, 0}, &inner}, {6, {0, 6000}, &inner}};
    deep.outlines = {disc(-500, 0, 150)};
    deep.subs = {{5, {1000, 2000}, &outer}};
    const std::string inner_gbr =
        "G36*X0Y0D02*X3000Y0D01*X3000Y1000D01*G75*G03X2000Y2000I-1000J0D01*G01X0Y2000D01*X0Y0D01*G37*\n"
        "D10*X-1000Y500D03*M02*\n";
    const std::string outer_gbr = "D10*X-2000Y-2000D03*D21*X0Y0D03*D22*X7000Y0D03*D23*X0Y6000D03*M02*\n";
    const std::string deep_gbr = "D10*X-500Y0D03*D31*X1000Y2000D03*M02*\n";
    std::string apt_lines =
        "D10010 0.020 d Round\n"
        "D10021 0.1 d Custom inner.gbr 20000\nD10022 0.1 d Custom inner.gbr 20000 ( T1 )\n"
        "D10023 0.1 d Custom inner.gbr 20000 ( T6 )\n"
        "D20010 0.040 d Rect 0.040 0.100\n"
        "D40 0.1 d Custom deep.gbr 30000 ( T3 )\nD30010 0.030 d Round\n"
        "D30031 0.1 d Custom outer.gbr 10000 ( T5 )\n";
    std::string gerber;
    std::vector<std::vector<Pt>> drawn;
    auto layer_flash = [&](int dcode, const Pt& at, int code, const Image& img) {
        gerber += "D" + std::to_string(dcode) + "*X" + std::to_string(std::llround(at[0])) + "Y" +
                  std::to_string(std::llround(at[1])) + "D03*\n";
        flatten(img,
                [at, code](const Pt& p) {
                    const Pt t = oriented(code, p);
                    return Pt{at[0] + t[0], at[1] + t[1]};
                },
                &drawn);
    };
    for (int o = 0; o < 8; ++o) {
        apt_lines += "D" + std::to_string(20 + o) + " 0.1 d Custom outer.gbr 10000 ( T" + std::to_string(o) + " )\n";
        layer_flash(20 + o, {20000.0 + 20000 * o, 20000}, o, outer);
    }
    layer_flash(40, {60000, 60000}, 3, deep);
    // The whole drawing turned by -r:, as RS-274X regions of 0.00001 inch.
    const double c = std::cos(r.rotation * kPi / 180.0), n = std::sin(r.rotation * kPi / 180.0);
    auto num = [](double file_units) { return std::to_string(std::llround(file_units * 10)); };
    std::string expect = "%FSLAX25Y25*%%MOIN*%\n";
    for (const std::vector<Pt>& outline : drawn) {
        expect += "G36*";
        for (std::size_t k = 0; k <= outline.size(); ++k) {
            const Pt& q = outline[k % outline.size()];
            expect += "X" + num(q[0] * c - q[1] * n) + "Y" + num(q[0] * n + q[1] * c) + (k ? "D01*" : "D02*");
        }
        expect += "G37*\n";
    }
    expect += "M02*\n";
    for (const char* flash : {"", "FLASH off\n"})
        for (const char* flavour : {"", "-r14"}) {
            SCOPED_TRACE(std::string(flash) + flavour);
            Job job;
            write(job.s.at("inner.gbr"), inner_gbr);
            write(job.s.at("outer.gbr"), outer_gbr);
            write(job.s.at("deep.gbr"), deep_gbr);
            std::vector<std::string> extra = {"-r:" + std::to_string(r.rotation)};
            if (flavour[0]) extra.push_back(flavour);
            ASSERT_EQ(job.run(std::string(kApt) + flash + apt_lines, gerber + "M02*\n", extra), 0) << job.log();
            write(job.s.at("expect.gbr"), expect);
            std::string dxf = job.s.at("out.dxf");
            // KLayout places block references turned at other angles than quarters poorly: judge
            // those drawings with their references exploded.
            if (std::fmod(r.rotation, 90.0) != 0.0) {
                dxf = job.s.at("flat.dxf");
                ASSERT_EQ(corpus::run("/usr/bin/python3 " +
                                      quote(std::string(VANTREL_SOURCE_DIR) + "/tests/e2e/dxf_expand.py") + " --dxf " +
                                      quote(dxf) + " " + quote(job.s.at("out.dxf"))),
                          0);
            }
            std::string detail;
            EXPECT_LE(corpus::xor_ratio(job.s.path(), job.s.at("expect.gbr"), dxf, "in", "", nullptr, &detail), 1e-3)
                << detail;
        }
}

INSTANTIATE_TEST_SUITE_P(Rows, NestedCustomImage,
                         ::testing::Values(Row{"unturned", 0}, Row{"quarter", 90}, Row{"oblique", 30}),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

// As blocks, the header's box holds what the nested blocks draw, two deep, as each reference
// places them: an inner image flashed off-centre in the outer one reaches past the outer's own
// drawing, and a third image flashed off-centre in the inner reaches farther still; the outer is
// flashed as it stands, turned a quarter and mirrored top to bottom. Unrotated the box is what
// is drawn rounded outward; turned by 30 degrees it holds it.
TEST(NestedCustomImage, HeaderBoxHoldsWhatNestedBlocksDraw) {
    if (!corpus::oracles_wanted() || !corpus::have_ezdxf()) GTEST_SKIP() << "needs ezdxf";
    const std::string helper = std::string(VANTREL_SOURCE_DIR) + "/tests/oracles/drawn_box.py";
    for (const int code : {0, 1, 6})
        for (const char* rotation : {"", "-r:30"})
            for (const char* flavour : {"", "-r14"}) {
                const std::string name = std::to_string(code) + " " + rotation + " " + flavour;
                SCOPED_TRACE(name);
                Job job;
                write(job.s.at("outer.gbr"), "D10*X0Y0D03*D21*X2000Y1000D03*M02*\n");
                write(job.s.at("inner.gbr"), "D10*X1000Y500D03*D21*X1500Y2000D03*M02*\n");
                write(job.s.at("leaf.gbr"), "D10*X500Y0D03*M02*\n");
                const std::string apt = std::string(kApt) + "D20 0.1 d Custom outer.gbr 10000 ( T" +
                                        std::to_string(code) +
                                        " )\nD10010 0.020 d Round\nD10021 0.1 d Custom inner.gbr 20000\n"
                                        "D20010 0.040 d Rect 0.040 0.100\nD20021 0.1 d Custom leaf.gbr 30000\n"
                                        "D30010 0.020 d Round\n";
                std::vector<std::string> extra;
                for (const char* o : {rotation, flavour})
                    if (o[0]) extra.push_back(o);
                ASSERT_EQ(job.run(apt, "D20*X10000Y10000D03*M02*\n", extra), 0) << job.log();
                corpus::run("/usr/bin/python3 " + quote(helper) + " " + quote(job.s.at("out.dxf")) + " > " +
                            quote(job.s.at("box.json")) + " 2>&1");
                const std::string json = slurp(job.s.at("box.json"));
                double d[4] = {}, h[4] = {};
                const char* form = "{\"drawn\": [%lf, %lf, %lf, %lf], \"header\": [%lf, %lf, %lf, %lf]";
                ASSERT_EQ(std::sscanf(json.c_str(), form, &d[0], &d[1], &d[2], &d[3], &h[0], &h[1], &h[2], &h[3]), 8)
                    << json;
                // Database units of 0.00001 inch.
                const double out[4] = {h[0] - d[0], h[1] - d[1], d[2] - h[2], d[3] - h[3]};
                for (int k = 0; k < 4; ++k) {
                    EXPECT_LE(out[k], 0.25e-5) << "side " << k << " " << json;
                    if (!rotation[0]) {
                        EXPECT_GE(out[k], -1e-5 * (1 + 1e-6)) << "side " << k << " " << json;
                    }
                }
            }
}

// The undefined D-codes of an image nested in another are named for each layer that flashes the
// outer one, once each, and counted, whether the images are blocks or drawn in place.
TEST(NestedCustomImage, UndefinedDcodesAreNamedAlikeAsBlocksAndInPlace) {
    const char* const two_layers = "[General]\nlayers=L1,L2\n\n[L1]\nlayer=TOP,a.gbr\n\n[L2]\nlayer=BOT,b.gbr\n";
    for (const char* flash : {"", "FLASH off\n"})
        for (const bool two : {false, true}) {
            SCOPED_TRACE(std::string(flash) + (two ? "two layers" : "one layer"));
            Job job;
            write(job.s.at("outer.gbr"), "D10*X0Y0D03*D99*X0Y1000D03*D21*X2000Y0D03*M02*\n");
            write(job.s.at("inner.gbr"), "D10*X0Y0D03*D98*X500Y0D03*M02*\n");
            const std::string apt = std::string(kApt) + flash +
                                    "D20 0.1 d Custom outer.gbr 10000 ( T1 )\nD10010 0.020 d Round\n"
                                    "D10021 0.1 d Custom inner.gbr 20000\nD20010 0.010 d Round\n";
            const int layers = two ? 2 : 1;
            const std::string layer = "D20*X10000Y10000D03*D20*X30000Y10000D03*M02*\n";
            write(job.s.at("b.gbr"), layer);
            EXPECT_EQ(job.run(apt, layer, {}, two ? two_layers : kOneLayerJob),
                      2 * layers)
                << job.log();
            const std::string log = slurp(job.s.at("out.log"));
            for (const char* d : {"98", "99"})
                EXPECT_EQ(corpus::count_of(log, std::string("\nWarning: Undefined dcode: ") + d + ".\n"),
                          static_cast<std::size_t>(layers))
                    << log;
            EXPECT_TRUE(fs::exists(job.s.at("out.dxf")));
        }
}

// A custom aperture's file that cannot be read, flashed by the layer or inside another image, and
// an image that flashes itself: the job stops (254) with the message that names that file and no
// other, makes no DXF, whether the images are blocks or drawn in place.
TEST(NestedCustomImage, AFileThatCannotBeReadStopsTheJob) {
    struct Case {
        const char* name;
        const char* apt;    // the custom lines
        const char* layer;  // the layer's data
        const char* message;
    };
    const Case cases[] = {
        {"missing", "D20 0.1 d Custom nope.gbr 10000\n", "D10*X0Y0D03*D20*X10000Y10000D03*M02*\n",
         "Error occurred in opening gerber file 'nope.gbr'."},
        {"missing_nested", "D20 0.1 d Custom outer.gbr 10000\nD10021 0.1 d Custom nope.gbr 20000\n",
         "D20*X10000Y10000D03*M02*\n", "Error occurred in opening gerber file './nope.gbr'."},
        {"flashes_itself", "D20 0.1 d Custom self.gbr 10000\nD10021 0.1 d Custom self.gbr 10000\n",
         "D20*X10000Y10000D03*M02*\n", "custom aperture file './self.gbr' flashes itself"},
    };
    for (const Case& k : cases)
        for (const char* flash : {"", "FLASH off\n"}) {
            SCOPED_TRACE(std::string(k.name) + " " + flash);
            Job job;
            write(job.s.at("outer.gbr"), "D10*X0Y0D03*D21*X2000Y0D03*M02*\n");
            write(job.s.at("self.gbr"), "D10*X0Y0D03*D21*X2000Y0D03*M02*\n");
            EXPECT_EQ(job.run(std::string(kApt) + flash + k.apt + "D10010 0.020 d Round\n", k.layer), 254) << job.log();
            const std::string said = slurp(job.s.at("engine.out")) + slurp(job.s.at("out.log"));
            EXPECT_EQ(corpus::count_of(said, k.message), 1u) << said;
            EXPECT_EQ(corpus::count_of(said, "Error: "), 1u) << said;
            EXPECT_EQ(corpus::count_of(said, "writing"), 0u) << said;
            EXPECT_FALSE(fs::exists(job.s.at("out.dxf")));
        }
}

// Images drawn in place lie at most 16 deep, one inside another: a chain of 16 draws every
// image's dot, one of 17 stops the job naming the file that lies too deep; as blocks both draw.
TEST(NestedCustomImage, ImagesDrawnInPlaceLieAtMostSixteenDeep) {
    for (const int depth : {16, 17})
        for (const char* flash : {"", "FLASH off\n"}) {
            SCOPED_TRACE(std::to_string(depth) + " " + flash);
            Job job;
            std::string apt = std::string(kApt) + flash + "D20 0.1 d Custom c1.gbr 10000\n";
            for (int i = 1; i <= depth; ++i) {
                const int offset = 10000 * i;
                write(job.s.at("c" + std::to_string(i) + ".gbr"),
                      i < depth ? "D10*X0Y0D03*D21*X100Y0D03*M02*\n" : "D10*X0Y0D03*M02*\n");
                apt += "D" + std::to_string(offset + 10) + " 0.010 d Round\n";
                if (i < depth)
                    apt += "D" + std::to_string(offset + 21) + " 0.1 d Custom c" + std::to_string(i + 1) + ".gbr " +
                           std::to_string(offset + 10000) + "\n";
            }
            const bool stops = depth > 16 && flash[0];
            EXPECT_EQ(job.run(apt, "D20*X10000Y10000D03*M02*\n"), stops ? 254 : 0) << job.log();
            EXPECT_EQ(fs::exists(job.s.at("out.dxf")), !stops);
            if (stops) {
                EXPECT_EQ(corpus::count_of(slurp(job.s.at("engine.out")), "custom aperture file './c17.gbr' lies more"), 1u)
                    << job.log();
                continue;
            }
            // One dot of each image, each 0.01 inch right of the one before.
            const std::string lines = job.expand();
            for (int i = 0; i < depth; ++i)
                EXPECT_NE(lines.find(dot_at(1.0 + 0.01 * i)), std::string::npos) << i << "\n" << lines;
        }
}

}  // namespace

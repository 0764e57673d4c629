// Entity order: every polyline closed by its SEQEND before the next entity, whatever the stream; ezdxf reads the result.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/dxf/pass1_support.h"
#include "tests/dxf/run_support.h"

using namespace p1test;

namespace {

// The first fault of the entity order in a DXF text, or "": a POLYLINE whose
// VERTEX entities are not closed by a SEQEND before the next entity, ENDBLK or
// ENDSEC, or a VERTEX or SEQEND outside a polyline.
std::string order_fault(const std::string& text) {
    const Tags tags = playtest::parse_tags(text);
    bool open = false;
    int entity = 0;
    for (const Tag& t : tags) {
        if (t.first != 0) continue;
        ++entity;
        const std::string& e = t.second;
        const std::string at = " (entity " + std::to_string(entity) + ")";
        if (open) {
            if (e == "VERTEX") continue;
            if (e == "SEQEND") {
                open = false;
                continue;
            }
            return e + " inside a polyline" + at;
        }
        if (e == "POLYLINE") open = true;
        if (e == "VERTEX" || e == "SEQEND") return e + " outside a polyline" + at;
    }
    return open ? "a polyline open at the end" : "";
}

// ezdxf's strict audit of a DXF text. Where ezdxf is not here the test is skipped with the reason
// (its own checks still count).
void expect_ezdxf_reads(const TempDir& dir, const std::string& dxf, const std::string& what) {
    if (!dxftest::ezdxf_here(dir.path)) GTEST_SKIP() << "python3-ezdxf is not installed: " << what << " is not read back";
    const std::string json = dir.file("audit.json");
    EXPECT_EQ(dxftest::ezdxf_audit(dxf, json), 0) << what << "\n" << dxftest::read_file(json);
}

// ---- Pass one on damaged streams --------------------------------------------

// The header of a composite outline (filled) starting at (0, 0), with its head's PROPATTR.
Gds& outline_head(Gds& g) {
    g.none(T::CompositeBoundary).i16(T::Layer, {1}).i16(T::DataType, {0}).i16(T::PathType, {0});
    g.i32(T::Width, {0}).i32(T::Xy, {0, 0}).i16(T::PropAttr, {1});
    return g.rec(T::PropValue, StreamDataType::Ascii, {0, 0, 0, 0});
}

Gds& piece(Gds& g, std::vector<int32_t> xy) {
    g.none(T::Path).i16(T::Layer, {1}).i16(T::DataType, {0}).i16(T::PathType, {0}).i32(T::Width, {0});
    return g.i32v(T::Xy, xy).none(T::EndEl);
}

Gds& square(Gds& g, int32_t x) { return g.boundary(1, {x, 0, x + 10, 0, x + 10, 10, x, 10, x, 0}); }

// The library head, with the R14 flavour asked for by its parameter.
Gds& start(Gds& g, bool r14) {
    g.head();
    return r14 ? g.param_i16("$R14", 1) : g;
}

struct DamagedStream {
    const char* name;
    Gds (*build)(bool r14);
};

const DamagedStream kDamaged[] = {
    // The outline's closing marker is missing: its structure still ends with the polyline closed.
    {"outline_open_at_end_of_block",
     [](bool r14) {
         Gds g;
         start(g, r14).begin("B");
         outline_head(g);
         piece(g, {0, 0, 10, 0, 10, 10});
         g.end().begin("TOP").sref("B", 0, 0);
         square(g, 20);
         return g.end().endlib();
     }},
    // A closing marker with no outline open starts one without a head; the real
    // outline in the next structure is not taken for its end.
    {"closing_marker_without_an_outline",
     [](bool r14) {
         Gds g;
         start(g, r14).begin("B");
         piece(g, {0, 0, 10, 0});
         g.none(T::CompositeBoundary);
         piece(g, {10, 0, 10, 10, 0, 10});
         g.end().begin("TOP");
         outline_head(g);
         piece(g, {0, 0, 10, 0, 10, 10, 0, 10});
         g.none(T::CompositeBoundary).sref("B", 0, 0);
         return g.end().endlib();
     }},
    // An insert and a square met inside an open outline: the insert ends the outline first.
    {"insert_inside_an_outline",
     [](bool r14) {
         Gds g;
         start(g, r14).begin("B");
         square(g, 0);
         g.end().begin("TOP");
         outline_head(g);
         piece(g, {0, 0, 10, 0, 10, 10});
         g.sref("B", 30, 0);
         square(g, 50);
         g.none(T::CompositeBoundary);
         return g.end().endlib();
     }},
    // The library ends inside an outline of the top structure.
    {"outline_open_at_end_of_library",
     [](bool r14) {
         Gds g;
         start(g, r14).begin("TOP");
         outline_head(g);
         piece(g, {0, 0, 10, 0, 10, 10});
         return g.endlib();
     }},
};

class DamagedStreamOrder : public DxfStageFlavourTest {};

TEST_P(DamagedStreamOrder, PolylinesStayClosedAndEzdxfReadsTheFile) {
    const char* flavour = GetParam() ? "R14" : "R12";
    for (const DamagedStream& d : kDamaged) {
        reset_dxf_stage();
        Conversion c;
        ASSERT_EQ(c.convert(d.build(GetParam() != 0)), 0) << d.name;
        EXPECT_EQ(order_fault(c.text), "") << d.name << " " << flavour;
        EXPECT_EQ(c.text.find("LWPOLYLINE") != std::string::npos, GetParam() != 0) << d.name;
        expect_ezdxf_reads(c.dir, c.out, std::string(d.name) + " " + flavour);
    }
}

INSTANTIATE_TEST_SUITE_P(Flavours, DamagedStreamOrder, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& i) { return i.param ? "R14" : "R12"; });

// ---- The engine on jobs with a region before a step and repeat ---------------

// A region with an arc (an outline of pieces), then a repeat that takes a plain region.
constexpr const char* kRegionThenRepeat =
    "G90*\n"
    "G36*X1000Y1000D02*G01*X5000Y1000D01*G75*G03*X5000Y3000I0J1000D01*G01*X1000Y3000D01*X1000Y1000D01*G37*\n"
    "%SRX2Y1I0.5J0*%\n"
    "G36*X6000Y1000D02*X8000Y1000D01*X8000Y3000D01*X6000Y3000D01*X6000Y1000D01*G37*\n"
    "M02*\n";
constexpr const char* kSecondImage = "G90*\nD10*X1000Y5000D02*X3000Y5000D01*D11*X4000Y5000D03*M02*\n";

struct OrderJob {
    const char* name;
    bool panel;  // the file holds a second image, and the job lists the first section twice
};

std::string job_text(const OrderJob& j) {
    if (!j.panel) return "[General]\nlayers=A\n\n[A]\nlayer=A,board.gbr\n";
    return "[General]\nlayers=First,Second,First\n\n[First]\nlayer=FIRST,board.gbr\n\n[Second]\nlayer=SECOND,@board:" +
           std::to_string(std::string(kRegionThenRepeat).size()) + "\n";
}

class RegionThenRepeat : public dxftest::EngineJobTest {};

TEST_P(RegionThenRepeat, EntitiesInOrderAndTheOutlineWholeInItsStructure) {
    const dxftest::EngineMode& m = GetParam();
    const std::string program = std::string(VANTREL_BIN_DIR) + "/vantrel";
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "the engine is not built: " << program;
    const OrderJob jobs[] = {{"region_then_repeat", false}, {"panel_listed_twice", true}};
    for (const OrderJob& j : jobs) {
        write("job.ini", job_text(j));
        write("job.apt", std::string("APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\nABSOLUTE on\nFLASH ") + m.flash +
                             "\nD10 0.010000 d Round\nD11 0.060000 d Round\n");
        write("board.gbr", std::string(kRegionThenRepeat) + (j.panel ? kSecondImage : ""));
        std::vector<std::string> args = {program, "-silent", "-f", "job.ini", "-cfg:job", "-out:out.dxf"};
        if (m.r14) args.push_back("-r14");
        ASSERT_EQ(run(args), 0) << j.name;
        const std::string dxf = dir_ + "/out.dxf";
        const std::string text = dxftest::read_file(dxf);
        EXPECT_EQ(order_fault(text), "") << j.name;
        TempDir scratch;
        expect_ezdxf_reads(scratch, dxf, j.name);
        if (m.r14) continue;
        // The outline drawn before the repeat is one closed polyline in the top
        // structure: two line pieces and the arc, four vertices, one of them bulged.
        const Tags ents = section(playtest::parse_tags(text), "ENTITIES");
        int vertices = -1, bulges = 0;
        for (const Tag& t : ents) {
            if (t == Tag{0, "POLYLINE"} && vertices < 0) vertices = 0;
            else if (t == Tag{0, "VERTEX"} && vertices >= 0) ++vertices;
            else if (t == Tag{0, "SEQEND"} && vertices >= 0) break;
            else if (t.first == 42 && vertices > 0) ++bulges;
        }
        EXPECT_EQ(vertices, 4) << j.name;
        EXPECT_EQ(bulges, 1) << j.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, RegionThenRepeat, testing::ValuesIn(dxftest::kEngineModes), dxftest::engine_mode_name);

}  // namespace

// A panel file (its further images named by range references) whose later image relies on
// nothing the image before it left: each image is read as a file of its own, at the origin and
// in the default modes, on the roads that take panels: read directly, and converted, beside a
// layer that needs the converter or because an image of the panel needs it. Judged by KLayout's
// XOR of each DXF layer against that image as a file of its own, ezdxf's audit and the warnings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corpus_support.h"

namespace {

using corpus::Road;
using corpus::road_name;
using corpus::Scratch;
using corpus::slurp;

struct Image {
    std::string layer;
    std::string text;       // the whole image, as a file of its own
    std::string expect{};   // what it draws, where KLayout reads the text otherwise; "" the text
    bool named = true;      // whether a layer of the job names it
};

struct Row {
    std::string name;
    std::vector<Image> images;
    std::vector<std::string> warnings;  // each once; no other of their kind
    bool needs_converter = false;       // an image's format only the converter takes
    bool direct = true;                 // whether the direct road, taking the aperture file's format, applies
    std::vector<std::size_t> job_order{};  // the images in the job's order; empty: the file's
};

struct Case {
    Row row;
    Road road;
};

std::string case_name(const Case& c) { return c.row.name + "_" + road_name(c.road); }

void PrintTo(const Case& c, std::ostream* os) { *os << case_name(c); }

const char* const kHeader24 = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\n%ADD11C,0.050*%\n";

std::string image24(const std::string& body) { return kHeader24 + body + "M02*\n"; }

// A column of twelve pads 9 inch out: read as increments, they run past the 100 inch of the
// converter's inch format.
std::string far_pads() {
    std::string t = "D11*\n";
    for (int k = 0; k < 12; ++k) t += "X90000Y" + std::to_string(k * 5000) + "D03*\n";
    return t;
}

// The statements a panel's image without its own format takes from the image before it.
const char* const kHeader25 = "%FSLAX25Y25*%\n%MOIN*%\n";
const char* const kHeader46 = "%FSLAX46Y46*%\n%MOMM*%\n";

// The kinds of warning a row may expect; any other of a kind fails it.
const char* const kKinds[] = {"is read as the aperture file says", "clear polarity", "inside a region"};

std::vector<Row> rows() {
    return {
        // A draw before any move, and a move that gives only X: from the origin.
        {"later_image_starts_at_the_origin",
         {{"FIRST", image24("G01*\nD10*\nX0Y0D02*\nX10000Y10000D01*\n")},
          {"SECOND", image24("G01*\nD10*\nX20000D01*\nY5000D01*\nX30000D02*\nX35000D01*\n")}},
         {}},
        // The image before says G91 (which KLayout does not take): this one, saying neither, is
        // absolute.
        {"absolute_after_an_incremental_image",
         {{"FIRST", image24("G91*\nG01*\nD10*\nX0Y0D02*\nX10000Y0D01*\nX0Y10000D01*\n"),
           image24("G01*\nD10*\nX0Y0D02*\nX10000Y0D01*\nX10000Y10000D01*\n")},
          {"SECOND", image24("G01*\nD11*\nX5000Y5000D03*\nX15000Y5000D03*\n")}},
         {}},
        // The clear polarity of the image before ends with it: only that layer is warned of.
        {"clear_polarity_ends_with_its_image",
         {{"FIRST", image24("G01*\nD10*\nX0Y0D02*\nX10000Y0D01*\n%LPC*%\nX0Y5000D02*\nX10000Y5000D01*\n")},
          {"SECOND", image24("G01*\nD11*\nX5000Y20000D03*\n")}},
         {"Layer FIRST holds 1 object of clear polarity"}},
        // A 2.3 inch image after a 4.6 mm one that ends 25.4 mm up: its move that gives only X
        // stays on the x axis.
        {"inch_image_after_a_mm_one",
         {{"FIRST", "%FSLAX46Y46*%\n%MOMM*%\n%ADD10C,0.254*%\nG01*\nD10*\nX0Y0D02*\nX25400000Y25400000D01*\nM02*\n"},
          {"SECOND", "%FSLAX23Y23*%\n%MOIN*%\n%ADD11C,0.020*%\nG01*\nD11*\nX1000D02*\nX2000Y1000D01*\nM02*\n"}},
         {},
         true},
        // And a 4.6 mm image after an inch one that ends 50 inch out: the converter takes the
        // panel for its second image, whose move that gives only Y stays on the y axis.
        {"mm_image_after_an_inch_one",
         {{"FIRST", image24("G01*\nD10*\nX0Y0D02*\nX10000Y10000D01*\nX500000Y0D02*\n")},
          {"SECOND", "%FSLAX46Y46*%\n%MOMM*%\n%ADD12C,0.500*%\nG01*\nD12*\nY5080000D02*\nX12700000D01*\nM02*\n"}},
         {},
         true},
        // An image that ends saying G91, after its last coordinate: the images after it, which
        // say neither, are absolute, also where the converter reads one on its way to another,
        // with or without the M02 that ends it.
        {"absolute_images_after_one_that_ends_incremental",
         {{"FIRST", image24("G01*\nD10*\nX0Y0D02*\nX10000Y10000D01*\nG91*\n")},
          {"SECOND", image24(far_pads())},
          {"THIRD", image24("G01*\nD10*\nX20000Y0D02*\nX30000Y10000D01*\n")}},
         {}},
        {"absolute_images_after_one_that_ends_incremental_without_m02",
         {{"FIRST", kHeader24 + std::string("G01*\nD10*\nX0Y0D02*\nX10000Y10000D01*\nG91*\n")},
          {"SECOND", image24(far_pads())},
          {"THIRD", image24("G01*\nD10*\nX20000Y0D02*\nX30000Y10000D01*\n")}},
         {}},
        // An image without a format of its own takes the one of the image before it in the file,
        // though no layer names that one and the job names a later image before it: 2.5, not
        // the 2.4 of the images around it (which draws it 10 times too large) ...
        {"image_without_format_takes_the_one_before_it_in_the_file",
         {{"FIRST", image24("G01*\nD10*\nX0Y0D02*\nX10000Y0D01*\n")},
          {"SECOND", kHeader25 + std::string("%ADD12C,0.020*%\nG01*\nD12*\nX0Y50000D02*\nX100000Y50000D01*\nM02*\n"),
           "", false},
          {"THIRD", "%ADD13C,0.030*%\nG01*\nD13*\nX0Y100000D02*\nX100000Y150000D01*\nM02*\n",
           kHeader25 + std::string("%ADD13C,0.030*%\nG01*\nD13*\nX0Y100000D02*\nX100000Y150000D01*\nM02*\n")},
          {"FOURTH", image24("G01*\nD11*\nX0Y20000D03*\n")}},
         {},
         false,
         false,
         {0, 3, 2}},
        // ... and its unit: 4.6 in mm, where the 2.4 inch of the first image puts it out of range.
        {"image_without_format_or_unit_takes_them_from_the_one_before_it",
         {{"FIRST", image24("G01*\nD10*\nX0Y0D02*\nX10000Y0D01*\n")},
          {"SECOND", kHeader46 + std::string("%ADD12C,0.500*%\nG01*\nD12*\nX0Y0D02*\nX25400000Y0D01*\nM02*\n"),
           "", false},
          {"THIRD", "%ADD13C,0.300*%\nG01*\nD13*\nX0Y12700000D02*\nX25400000Y25400000D01*\nM02*\n",
           kHeader46 + std::string("%ADD13C,0.300*%\nG01*\nD13*\nX0Y12700000D02*\nX25400000Y25400000D01*\nM02*\n")}},
         {},
         false,
         false},
        // An image that gives its unit by G71 alone, after an inch one: its own unit holds (KLayout
        // is given it as %MO).
        {"image_with_g71_after_an_inch_one",
         {{"FIRST", image24("G01*\nD10*\nX0Y0D02*\nX10000Y0D01*\n")},
          {"SECOND", "G71*\n%FSLAX23Y23*%\n%ADD12C,0.200*%\nG01*\nD12*\nX0Y5000D02*\nX10000Y5000D01*\nM02*\n",
           "%MOMM*%\n%FSLAX23Y23*%\n%ADD12C,0.200*%\nG01*\nD12*\nX0Y5000D02*\nX10000Y5000D01*\nM02*\n"}},
         {},
         false,
         false},
    };
}

std::vector<Case> cases() {
    std::vector<Case> out;
    for (const Row& r : rows()) {
        if (!r.needs_converter && r.direct) out.push_back({r, Road::Direct});
        out.push_back({r, Road::Converted});
    }
    return out;
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

class PanelRoads : public ::testing::TestWithParam<Case> {};

TEST_P(PanelRoads, EachImageIsReadAsAFileOfItsOwn) {
    const Case& c = GetParam();
    Scratch s;
    ASSERT_FALSE(s.path().empty());
    std::string panel, sections, layers;
    std::vector<std::string> sections_of(c.row.images.size());
    for (std::size_t i = 0; i < c.row.images.size(); ++i) {
        const Image& im = c.row.images[i];
        const std::string ref = i == 0 ? "panel.gbr" : "@panel:" + std::to_string(panel.size());
        panel += im.text;
        if (!im.named) continue;
        sections_of[i] = "[" + im.layer + "]\nlayer=" + im.layer + "," + ref + "\n";
        // What the layer must show: the image alone, its clear polarity drawn dark as the engine does.
        ASSERT_TRUE(corpus::write_text(s.at(im.layer + "-own.gbr"), im.expect.empty() ? im.text : im.expect));
        ASSERT_TRUE(corpus::dark_copy(s.at(im.layer + "-own.gbr"), s.at(im.layer + ".gbr")));
    }
    std::vector<std::size_t> order = c.row.job_order;
    if (order.empty())
        for (std::size_t i = 0; i < c.row.images.size(); ++i) order.push_back(i);
    for (std::size_t k : order) {
        if (!c.row.images[k].named) continue;
        sections += std::string(sections.empty() ? "" : ",") + c.row.images[k].layer;
        layers += sections_of[k];
    }
    if (c.road == Road::Converted && !c.row.needs_converter) {
        sections += ",Other";
        layers += "[Other]\nlayer=OTHER,other.gbr\n";
        ASSERT_TRUE(corpus::write_text(s.at("other.gbr"), slurp(std::string(VANTREL_FIXTURES) + "/prepass/fs47.gbr")));
    }
    ASSERT_TRUE(corpus::write_text(s.at("panel.gbr"), panel));
    ASSERT_TRUE(corpus::write_text(s.at("job.ini"), "[General]\nlayers=" + sections + "\n" + layers));
    ASSERT_TRUE(corpus::write_text(s.at("board.apt"), c.road == Road::Direct
                                                          ? "APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\n"
                                                            "D10 0.010 d Round\nD11 0.050 d Round\n"
                                                          : "APTUNITS inch\n"));
    for (const char* flavour : {"board", "board14"}) {
        const std::string dxf = std::string(flavour) + ".dxf";
        // -we: traces with their round ends, as the RS-274X image has them.
        std::vector<std::string> args = {"-silent", "-f", "job.ini", "-cfg:board", "-out:" + dxf, "-we"};
        if (std::string(flavour) == "board14") args.push_back("-r14");
        ASSERT_EQ(corpus::run_vantrel(s.path(), args), 0) << flavour << slurp(s.at("engine.out"));
        const std::string log = slurp(s.at(std::string(flavour) + ".log"));
        for (const char* kind : kKinds) {
            int wanted = 0;
            for (const std::string& w : c.row.warnings)
                if (w.find(kind) != std::string::npos) ++wanted;
            EXPECT_EQ(count(log, kind), wanted) << kind << "\n" << log;
        }
        for (const std::string& w : c.row.warnings) EXPECT_EQ(count(log, "Warning: " + w), 1) << log;
        corpus::expect_audit_passes(s.at(dxf));
        // Where each image lies does not depend on the flavour.
        if (std::string(flavour) == "board14" || !corpus::oracles_wanted() || !corpus::have_klayout()) continue;
        for (const Image& im : c.row.images) {
            if (!im.named) continue;
            std::string detail;
            const double ratio = corpus::xor_ratio(s.path(), s.at(im.layer + ".gbr"), s.at(dxf), "in", im.layer,
                                                   nullptr, &detail);
            ASSERT_GE(ratio, 0.0) << flavour << " " << im.layer << ": " << detail;
            EXPECT_LT(ratio, 1e-3) << flavour << " " << im.layer << ": " << detail;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PanelRoads, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return case_name(i.param); });

}  // namespace

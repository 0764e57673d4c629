// Aperture file and job file of the converted job.
#include "tools/kelbrun/jobout.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "gerber/apfile.h"
#include "services/bfile.h"
#include "services/paths.h"
#include "tools/kelbrun/apertures.h"
#include "tools/kelbrun/linemap.h"

namespace kelbrun {

namespace {

// The engine reads a layer value of up to 511 characters: name, comma and a file of up to 259.
constexpr size_t kMaxLayerName = 240;
// Strips spaces and tabs at both ends; a string made only of blanks gives an empty one.
std::string trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// Outline has no shape name here; write_aperture_file skips outline apertures before naming any
// shape.
const char* shape_name(EngineShape s)
{
    switch (s) {
    case EngineShape::Round: return "Round";
    case EngineShape::Donut: return "Donut";
    case EngineShape::Square: return "Square";
    case EngineShape::Rect: return "Rect";
    case EngineShape::Oblong: return "Oblong";
    case EngineShape::Octagon: return "Octagon";
    case EngineShape::Outline: break;
    }
    return "Round";
}

}  // namespace

// Example: "dir/top.gbr" gives "top"; a name whose only dot is its first character, such as
// ".gbr", keeps that dot.
std::string layer_name_of(const std::string& file)
{
    std::string name;
    split_path(file, nullptr, &name);
    if (rewritten_copy(name)) {
        name.resize(name.size() - (sizeof kRewrittenSuffix - 1));
    } else {
        size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0) name.resize(dot);
    }
    // The job file cuts the layer name at its first comma and trims blanks.
    std::replace(name.begin(), name.end(), ',', '_');
    name = trim(name);
    if (name.size() > kMaxLayerName) name.resize(kMaxLayerName);
    // An empty result, such as one from a name made only of blanks, becomes "layer".
    if (name.empty()) name = "layer";
    return name;
}

// The suffix follows the name's case: upper-case letters with no lower-case ones, as in "TOP",
// give "TOP_KVELT_RW.274D", and any other name gets the lower-case form; on a clash the layer
// number is added, as in "TOP_KVELT_RW_3.274D", then a counter from 2, as in
// "TOP_KVELT_RW_3_2.274D", until the name is free.
std::string data_name_of(const std::string& layer_name, int number, std::vector<std::string>& taken)
{
    std::string base = layer_name;
    // '@' with a later ':' reads as a range reference, quotes as quoting, ';' as a comment.
    for (char& c : base)
        if (c == '@' || c == ':' || c == '"' || c == '\'' || c == ';' || c == '/' || static_cast<unsigned char>(c) < 32)
            c = '_';
    bool upper = std::any_of(base.begin(), base.end(), [](char c) { return std::isupper(static_cast<unsigned char>(c)); }) &&
                 !std::any_of(base.begin(), base.end(), [](char c) { return std::islower(static_cast<unsigned char>(c)); });
    std::string suffix = upper ? "_KVELT_RW" : "_kvelt_rw";
    std::string ext = upper ? ".274D" : ".274d";
    std::string name = base + suffix + ext;
    if (std::find(taken.begin(), taken.end(), name) != taken.end()) name = base + suffix + "_" + std::to_string(number) + ext;
    for (int k = 2; std::find(taken.begin(), taken.end(), name) != taken.end(); ++k)
        name = base + suffix + "_" + std::to_string(number) + "_" + std::to_string(k) + ext;
    taken.push_back(name);
    return name;
}

int write_aperture_file(const std::string& path, const OutputFormat& fmt, double arcres, double arcsag)
{
    // After the first failed write, rc stays 1 and later writes are skipped, but the file is still
    // closed.
    BFILE* f = bfopen(path.c_str(), "wb");
    if (f == nullptr) return 1;
    const char* unit = fmt.unit == Unit::Mm ? "mm" : "inch";
    char text[160];
    std::snprintf(text, sizeof text,
                  "! aperture file written by kelbrun for the converted RS-274X job\n"
                  "! units %s, format %d.%d, absolute, leading zeros suppressed\n",
                  unit, fmt.int_digits, fmt.decimals);
    int rc = bfputs(f, text) < 0 ? 1 : 0;

    // The engine's keyword table is reset and filled here, so the header carries this job's
    // format, units and arc settings and not values left from earlier use.
    ResetApertureFileKeywords();
    std::snprintf(text, sizeof text, "%d.%d", fmt.int_digits, fmt.decimals);
    SetAptValue(kAptFormat, text);
    SetAptValue(kAptUnits, unit);
    SetAptValue(kAptTunit, unit);
    std::snprintf(text, sizeof text, "%f", arcres);
    SetAptValue(kAptArcRes, text);
    std::snprintf(text, sizeof text, "%f", arcsag);
    SetAptValue(kAptArcSag, text);
    SetAptValue(kAptSuppressLeading, "on ");
    // Defaults that end in a blank lose it when a line is read back ("FLASH on "
    // would read as "on", another fill mode): leave them out, so the reader's
    // defaults stay in force.
    for (int k : {kAptFlash, kAptLine, kAptStartApt, kAptOutline, kAptTrace}) SetAptValue(k, "");
    if (rc == 0 && WriteApertureFileHeader(f, nullptr) != 0) rc = 1;

    char line[kAptLineMax + 64];
    // The loop ends at the first failed write; outline apertures and D-code 0 get no line.
    for (int i = 0; i < job_aperture_count() && rc == 0; ++i) {
        const JobAperture& ap = job_aperture(i);
        if (ap.shape == EngineShape::Outline || ap.dcode == 0) continue;
        // Control characters in the origin become blanks, so each note stays a single comment
        // line.
        std::string origin = ap.origin;
        for (char& c : origin)
            if (static_cast<unsigned char>(c) < 32) c = ' ';
        std::string note = "! D" + std::to_string(ap.dcode) + " <- " + origin + "\n";
        std::string s1 = size_text(ap.size1);
        // Only donuts, rectangles and oblongs carry a second size; the other shapes repeat the
        // first.
        bool two = ap.shape == EngineShape::Donut || ap.shape == EngineShape::Rect || ap.shape == EngineShape::Oblong;
        std::string s2 = two ? size_text(ap.size2) : s1;
        FormatDcodeLine(line, sizeof line, ap.dcode - 10, s1.c_str(), "d", shape_name(ap.shape), s1.c_str(),
                        s2.c_str(), nullptr, nullptr);
        if (bfputs(f, note.c_str()) < 0 || bfputs(f, line) < 0) rc = 1;
    }
    if (bfclose(f) != 0) rc = 1;
    return rc;
}

void write_job_file(OutFile& out, const std::vector<JobLayer>& layers)
{
    // The layers key lists the sections in the order of layers; each section gives the name and
    // data file joined by a comma, which is why layer_name_of replaces commas in names.
    out_put(out, "[General]\nlayers=");
    for (size_t i = 0; i < layers.size(); ++i) {
        if (i > 0) out_put(out, ",");
        out_put(out, "Layer" + std::to_string(layers[i].number));
    }
    out_put(out, "\n");
    for (const JobLayer& l : layers)
        out_put(out, "\n[Layer" + std::to_string(l.number) + "]\nlayer=" + l.name + "," + l.data_file + "\n");
}

}  // namespace kelbrun

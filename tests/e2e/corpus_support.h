// Support of the real-board cases: a scratch directory, the engine run there, and the two oracles.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../oracles/oracles.h"

namespace corpus {

namespace fs = std::filesystem;

// The real boards: gerbv's examples ("" when they are not here), and the KiCad sample job.
inline std::string corpus_dir() { return oracles::gerbv_examples(); }
inline std::string kicad_dir() { return std::string(VANTREL_SOURCE_DIR) + "/examples/pic-programmer"; }
inline std::string oracle_dir() { return std::string(VANTREL_SOURCE_DIR) + "/tests/oracles"; }

class Scratch {
public:
    Scratch() {
        std::string t = (fs::temp_directory_path() / "vantrel_corpus_XXXXXX").string();
        if (mkdtemp(t.data())) path_ = t;
    }
    ~Scratch() {
        std::error_code ec;
        if (!path_.empty() && !std::getenv("VANTREL_KEEP_CORPUS")) fs::remove_all(path_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& path() const { return path_; }
    std::string at(const std::string& name) const { return path_ + "/" + name; }
    // Copies a file in, writable (the corpus is read-only).
    bool copy_in(const std::string& from, const std::string& name) const {
        std::error_code ec;
        fs::copy_file(from, at(name), fs::copy_options::overwrite_existing, ec);
        if (ec) return false;
        fs::permissions(at(name), fs::perms::owner_read | fs::perms::owner_write, ec);
        return !ec;
    }

private:
    std::string path_;
};

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// How often what stands in text.
inline std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// text written to path whole.
inline bool write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

// Gerber data of format 2.4 in a format with `extra` more decimals (4.6 with 2): each X, Y, I
// and J number gains that many zeros. Parameter blocks stay: the steps of an SR are inches.
inline std::string widen_coordinates(const std::string& body, int extra) {
    std::string out;
    bool param = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        out += c;
        if (c == '%') param = !param;
        if (param || (c != 'X' && c != 'Y' && c != 'I' && c != 'J')) continue;
        std::size_t k = i + 1;
        if (k < body.size() && (body[k] == '-' || body[k] == '+')) ++k;
        std::size_t end = k;
        while (end < body.size() && body[end] >= '0' && body[end] <= '9') ++end;
        if (end == k) continue;
        out += body.substr(i + 1, end - i - 1) + std::string(static_cast<std::size_t>(extra), '0');
        i = end - 1;
    }
    return out;
}

inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a shell command line; its exit status, or -1.
inline int run(const std::string& command) {
    const int st = std::system(command.c_str());
    return st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The engine in dir with the arguments; its exit status.
inline int run_vantrel(const std::string& dir, const std::vector<std::string>& args) {
    std::string cmd = "cd " + quote(dir) + " && " + quote(std::string(VANTREL_BIN_DIR) + "/vantrel");
    for (const std::string& a : args) cmd += " " + quote(a);
    return run(cmd + " > engine.out 2>&1 < /dev/null");
}

inline bool have_ezdxf() { return run("/usr/bin/python3 -c 'import ezdxf' > /dev/null 2>&1") == 0; }
// KLayout's comparisons judge geometry, not memory safety: the sanitizer run
// of the test command sets VANTREL_ORACLES=0 to leave them to the normal run.
inline bool oracles_wanted() {
    const char* v = std::getenv("VANTREL_ORACLES");
    return !v || std::string(v) != "0";
}
inline bool have_klayout() { return run("command -v klayout > /dev/null 2>&1") == 0; }

// ezdxf's strict audit: 0 when the file reads cleanly without errors.
inline int ezdxf_audit(const std::string& dxf, const std::string& json_out) {
    return run("/usr/bin/python3 " + quote(oracle_dir() + "/dxf_audit.py") + " " + quote(dxf) + " --strict > " +
               quote(json_out) + " 2>&1");
}

// ezdxf's strict audit of a drawing a test made, its report in a file of its own outside
// the run's directory (tests compare what a run leaves there); nothing when ezdxf is absent.
inline void expect_audit_passes(const std::string& dxf) {
    if (!have_ezdxf()) return;
    std::string report = (fs::temp_directory_path() / "vantrel-audit-XXXXXX").string();
    const int fd = mkstemp(report.data());
    if (fd < 0) {
        ADD_FAILURE() << "no temporary file for the audit of " << dxf;
        return;
    }
    close(fd);
    EXPECT_EQ(ezdxf_audit(dxf, report), 0) << "ezdxf's audit refuses " << dxf << ":\n" << slurp(report);
    std::error_code ec;
    fs::remove(report, ec);
}

// The run of args again with "-we", into we.dxf, which must pass the audit too; its exit status.
inline int run_we(const std::string& dir, std::vector<std::string> args) {
    for (std::string& a : args)
        if (a.rfind("-out:", 0) == 0) a = "-out:we.dxf";
    args.push_back("-we");
    const int status = run_vantrel(dir, args);
    if (status == 0) expect_audit_passes(dir + "/we.dxf");
    return status;
}

// Whether the audit report says "fixes": 0 (strict mode lets fixes pass).
inline bool audit_fixed_nothing(const std::string& json) { return json.find("\"fixes\": 0") != std::string::npos; }

// An R14 drawing: it declares AC1014.
inline bool is_r14(const std::string& dxf_text) { return dxf_text.find("\nAC1014\r\n") != std::string::npos; }

inline bool have_librecad() {
    return run("command -v librecad > /dev/null 2>&1 && command -v pdftoppm > /dev/null 2>&1") == 0;
}

// Inked pixels of LibreCAD's picture of a drawing (its PDF at 50 dpi in grey; any colour but
// the paper's white counts, green comes out a light grey),
// or -1 when it wrote no picture. It hangs on files it cannot read, hence the kill.
inline long librecad_ink(const std::string& dxf) {
    const fs::path p(dxf);
    const std::string dir = p.parent_path().string(), stem = p.stem().string();
    const std::string pdf = dir + "/" + stem + ".pdf", pgm = dir + "/" + stem + "-ink";
    std::error_code ec;
    fs::remove(pdf, ec);
    // Each run keeps its settings apart: runs side by side share none.
    const std::string home = dir + "/librecad-home";
    fs::create_directories(home, ec);
    run("cd " + quote(dir) + " && HOME=" + quote(home) + " XDG_CONFIG_HOME=" + quote(home) +
        " QT_QPA_PLATFORM=offscreen timeout -s KILL 300 librecad dxf2pdf -a " + quote(dxf) +
        " > " + quote(dir + "/librecad.log") + " 2>&1");
    if (!fs::exists(pdf) || run("pdftoppm -r 50 -gray -singlefile " + quote(pdf) + " " + quote(pgm)) != 0) return -1;
    // A binary PGM: "P5", width, height, maximum, one blank, then a byte per pixel.
    std::istringstream in(slurp(pgm + ".pgm"));
    std::string magic;
    long w = 0, h = 0, maxval = 0;
    if (!(in >> magic >> w >> h >> maxval) || magic != "P5" || maxval != 255) return -1;
    in.get();
    long dark = 0;
    for (long i = 0; i < w * h; ++i) {
        const int c = in.get();
        if (c < 0) return -1;
        if (c < 250) ++dark;
    }
    return dark;
}

// The group code and value pairs of a DXF file's text, in order.
using Tags = std::vector<std::pair<int, std::string>>;

inline Tags dxf_tags(const std::string& text) {
    Tags tags;
    size_t at = 0;
    while (at < text.size()) {
        const size_t e1 = text.find("\r\n", at);
        const size_t e2 = e1 == std::string::npos ? e1 : text.find("\r\n", e1 + 2);
        if (e2 == std::string::npos) break;
        tags.emplace_back(std::stoi(text.substr(at, e1 - at)), text.substr(e1 + 2, e2 - e1 - 2));
        at = e2 + 2;
    }
    return tags;
}

// A number behind "key": in JSON text; def when absent.
inline double json_number(const std::string& text, const std::string& key, double def = -1.0) {
    const std::size_t at = text.find("\"" + key + "\"");
    if (at == std::string::npos) return def;
    const std::size_t colon = text.find(':', at);
    if (colon == std::string::npos) return def;
    const char* p = text.c_str() + colon + 1;
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    return end == p ? def : v;
}

// KLayout's XOR of a Gerber file and the engine's DXF (only the named DXF layer): the ratio after
// an opening by 10 um, or -1. KLayout's reading of wide polylines with bulges slows down steeply
// with the points per circle (256 fixed points take minutes for one board), so the DXF side gets
// points by a 2 um chord accuracy; the Gerber side keeps 256. Their polygons of one arc still
// differ by slivers of up to some 15 um, which the opening drops; raw gets the plain ratio.
inline double xor_ratio(const std::string& dir, const std::string& gerber, const std::string& dxf,
                        const std::string& unit, const std::string& layer, double* raw, std::string* detail) {
    const std::string json = dir + "/xor-" + layer + ".json";
    std::string cmd = "cd " + quote(oracle_dir()) + " && timeout -s KILL 900 klayout -b -r klayout_xor.py -rd a=" +
                      quote(gerber) + " -rd b=" + quote(dxf) + " -rd dxf_unit=" + unit +
                      " -rd circle_points=256 -rd circle_accuracy=2 -rd tol=10 -rd json_out=" + quote(json);
    if (!layer.empty()) cmd += " -rd b_layers=" + quote(layer);
    const int st = run(cmd + " > " + quote(json + ".log") + " 2>&1");
    const std::string text = slurp(json);
    if (detail) *detail = "status " + std::to_string(st) + ": " + text.substr(0, 1200);
    if (raw) *raw = json_number(text, "ratio");
    return json_number(text, "ratio_tol");
}

struct DxfLayer {
    int colour = 0;
    int entities = 0;
    bool operator==(const DxfLayer&) const = default;
};

inline void PrintTo(const DxfLayer& l, std::ostream* os) { *os << "colour " << l.colour << ", " << l.entities << " entities"; }

// The layers of a DXF file as ezdxf reads them, with their model-space
// entities; the layer "0" and "Defpoints" left out.
inline std::map<std::string, DxfLayer> dxf_layers(const std::string& dxf, const std::string& out) {
    const std::string script =
        "import sys, ezdxf\n"
        "d = ezdxf.readfile(sys.argv[1])\n"
        "n = {}\n"
        "for e in d.modelspace(): n[e.dxf.layer] = n.get(e.dxf.layer, 0) + 1\n"
        "for l in d.layers:\n"
        "    if l.dxf.name not in ('0', 'Defpoints'): print(l.dxf.name, l.dxf.color, n.get(l.dxf.name, 0))\n";
    run("/usr/bin/python3 -c " + quote(script) + " " + quote(dxf) + " > " + quote(out) +
                " 2>&1");
    std::map<std::string, DxfLayer> layers;
    std::istringstream in(slurp(out));
    std::string name;
    DxfLayer l;
    while (in >> name >> l.colour >> l.entities) layers[name] = l;
    return layers;
}

// A copy of an RS-274X file with its arcs as fine chords (KLayout's reader draws
// arcs coarsely); false when the helper fails.
inline bool chords_copy(const std::string& from, const std::string& to) {
    return run("/usr/bin/python3 " + quote(oracle_dir() + "/arcs_to_chords.py") + " " + quote(from) + " " + quote(to) +
               " > " + quote(to + ".log") + " 2>&1") == 0;
}

// The roads of a file through the engine: read directly; in a format the reader cannot take, so
// rewritten by the utility and converted; converted as it stands, beside a layer that needs the
// pre-pass.
enum class Road { Direct, Rewritten, Converted };

inline const char* road_name(Road r) {
    return r == Road::Direct ? "read_directly" : r == Road::Rewritten ? "rewritten_and_converted" : "converted";
}

inline void PrintTo(Road r, std::ostream* os) { *os << road_name(r); }

inline constexpr Road kEveryRoad[] = {Road::Direct, Road::Rewritten, Road::Converted};

// The name of a test instantiated over the roads.
inline std::string road_test_name(const ::testing::TestParamInfo<Road>& i) { return road_name(i.param); }

// The job "job.ini" of one layer TOP, "arcs.gbr", from a body in format 2.4 (inch, D10 a round
// aperture of 0.010), on its road (the aperture file "board.apt"); and the body as RS-274X in
// "expect.gbr" with its arcs as fine chords in "chords.gbr". False when a file is not written.
inline bool write_road_job(const Scratch& s, Road road, const std::string& body) {
    const std::string header24 = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\n";
    const std::string header46 = "%FSLAX46Y46*%\n%MOIN*%\n%ADD10C,0.010*%\n";
    const std::string data = road == Road::Rewritten ? header46 + widen_coordinates(body, 2) : header24 + body;
    std::string job = "[General]\nlayers=L1\n\n[L1]\nlayer=TOP,arcs.gbr\n";
    if (road == Road::Converted) {
        job = "[General]\nlayers=L1,L2\n\n[L1]\nlayer=TOP,arcs.gbr\n\n[L2]\nlayer=OTHER,other.gbr\n";
        if (!write_text(s.at("other.gbr"), slurp(std::string(VANTREL_FIXTURES) + "/prepass/fs47.gbr"))) return false;
    }
    const char* apt = road == Road::Direct ? "APTUNITS inch\nFORMAT 2.4\nSUPPRESS LEADING\nD10 0.010 d Round\n"
                                           : "APTUNITS inch\n";
    return write_text(s.at("arcs.gbr"), data + "M02*\n") && write_text(s.at("job.ini"), job) &&
           write_text(s.at("board.apt"), apt) && write_text(s.at("expect.gbr"), header24 + body + "M02*\n") &&
           chords_copy(s.at("expect.gbr"), s.at("chords.gbr"));
}

// A copy of an RS-274X file with clear polarity made dark, as the engine draws it.
inline bool dark_copy(const std::string& from, const std::string& to) {
    std::string t = slurp(from);
    if (t.empty()) return false;
    for (std::size_t at; (at = t.find("%LPC*%")) != std::string::npos;) t.replace(at, 6, "%LPD*%");
    std::ofstream(to, std::ios::binary) << t;
    return true;
}

}  // namespace corpus

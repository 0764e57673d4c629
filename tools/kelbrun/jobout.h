// The engine's aperture file and job file for the converted job, and the
// names of the layers and their data files.
#pragma once

#include <string>
#include <vector>

#include "tools/kelbrun/layer.h"
#include "tools/kelbrun/outfile.h"

namespace kelbrun {

struct JobLayer {
    int number = 0;
    std::string name;       // layer name in the job file
    std::string data_file;  // data file name, in the job file's directory
};

// The layer name of a listed file: its name without directory, rewrite
// suffix or extension, with no character that the job file would misread.
std::string layer_name_of(const std::string& file);

// A data file name for the layer, unique among taken (and added to it).
std::string data_name_of(const std::string& layer_name, int number, std::vector<std::string>& taken);

void write_aperture_file(OutFile& out, const OutputFormat& fmt, double arcres, double arcsag);
void write_job_file(OutFile& out, const std::vector<JobLayer>& layers);

// One code line in the layout the engine's aperture file reader takes.
std::string format_code_line(int dcode, const std::string& size, const char* shape, const std::string& dim1,
                             const std::string& dim2);

}  // namespace kelbrun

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

// The aperture file of the job, written with the engine's own aperture-file
// writer; 0, or 1 when it cannot be written.
[[nodiscard]] int write_aperture_file(const std::string& path, const OutputFormat& fmt, double arcres, double arcsag);
void write_job_file(OutFile& out, const std::vector<JobLayer>& layers);

}  // namespace kelbrun

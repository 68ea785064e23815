// Private to the sample drawing (samples.cpp, samples_photo.cpp): the
// pieces the class samples and the photographs share.
#pragma once

#include <cstdint>
#include <string>

#include "tools/samples/samples.h"

namespace craq::samples {

constexpr double kPi = 3.14159265358979323846;

struct Point {
    double y = 0.0;  // row
    double x = 0.0;  // column
};

// Seed of one stream of one sample: a fixed base mixed with the class, the
// index and the stream number, then a few steps to spread nearby seeds.
Lcg streamFor(int label, int index, uint32_t stream);

// Makes folder dir (and its parents) unless it is there.
void makeFolder(const std::string &dir);

}  // namespace craq::samples

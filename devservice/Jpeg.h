#pragma once
// JPEG encoding for the stand-in's drawn pictures, quality 85 as the
// service's own photos have it.
#include <functional>
#include <string>

namespace devservice {

// `fillRow(y, rgb)` writes row y as width RGB triples.
std::string EncodeRgbJpeg(int width, int height,
                          const std::function<void(int y, unsigned char* rgb)>& fillRow);

}  // namespace devservice

// The single-file peer compiled once, apart from our code, with the readers
// the benchmarks compare against only.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_PNM
#define STBI_ONLY_TGA
#include <stb/stb_image.h>

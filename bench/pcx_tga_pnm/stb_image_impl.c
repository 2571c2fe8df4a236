// The single-file peer compiled once, apart from our code, with its PNM and
// Targa readers only.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNM
#define STBI_ONLY_TGA
#include <stb/stb_image.h>

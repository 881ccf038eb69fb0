// Decodes a PNG and nothing else: its rows as stored, one after the other, with libpng. The floor that
// bench/verify_speed.sh measures dotra-verify against.
//   png_decode FILE.png
#include <png.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: png_decode FILE.png\n");
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "rb");
    if (!file) return 2;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) return 2;
    png_init_io(png, file);
    png_read_info(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    std::vector<png_byte> rows(png_get_rowbytes(png, info) * height);
    for (png_uint_32 y = 0; y < height; ++y)
        png_read_row(png, rows.data() + y * png_get_rowbytes(png, info), nullptr);
    png_read_end(png, nullptr);
    unsigned sum = 0;
    for (std::size_t k = 0; k < rows.size(); k += 4096) sum += rows[k];
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return sum == 1 ? 1 : 0;
}

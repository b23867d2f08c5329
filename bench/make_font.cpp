// Writes the benchmark's large font: a GF file of 256 characters with busy random rasters,
// and the split map (a VF file, as Halvaret writes one) that sends codes 0-127 to the piece
// NAMEl and codes 128-255 to NAMEh. Usage: make_font DIR NAME MEGABYTES
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// GF and VF command codes used here.
constexpr int gf_paint_0 = 0, gf_boc = 67, gf_eoc = 69, gf_new_row_0 = 74, gf_char_loc = 245;
constexpr int gf_pre = 247, gf_post = 248, gf_post_post = 249, gf_id_byte = 131, gf_fill_byte = 223;
constexpr int vf_fnt_num_1 = 172, vf_fnt_def1 = 243, vf_pre = 247, vf_post = 248, vf_id_byte = 202;

constexpr std::int32_t design_size = 10 << 20; // 10 pt
constexpr std::int32_t check_sum = 0x48414C56;
constexpr std::int32_t piece_sums[2] = {0x11111111, 0x22222222};
constexpr int rows = 1000;

struct Out {
    std::vector<std::uint8_t> bytes;
    void byte(int b) { bytes.push_back(static_cast<std::uint8_t>(b)); }
    void be(std::int64_t v, int n) {
        for (int i = n - 1; i >= 0; --i)
            byte(static_cast<int>((v >> (8 * i)) & 0xFF));
    }
    std::int32_t pos() const { return static_cast<std::int32_t>(bytes.size()); }
    void save(const std::string &path) const {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
            std::fclose(f) != 0) {
            std::perror(path.c_str());
            std::exit(1);
        }
    }
};

std::uint32_t rng_state = 2463534242u;
int next_random(int limit) { // 0..limit-1
    rng_state ^= rng_state << 13;
    rng_state ^= rng_state >> 17;
    rng_state ^= rng_state << 5;
    return static_cast<int>(rng_state % static_cast<std::uint32_t>(limit));
}

std::int32_t width_of(int c) {
    return 0x80000 + 997 * c;
} // a fix_word below 1.0

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_font DIR NAME MEGABYTES\n");
        return 2;
    }
    const std::string dir = argv[1], name = argv[2];
    const double megabytes = std::atof(argv[3]);
    // Runs of 1 to 15 pixels, one paint byte each: the rows' run count sets the size.
    const int runs = static_cast<int>(megabytes * 1048576.0 / 256 / rows);
    const int max_m = runs * 15;

    Out gf;
    gf.byte(gf_pre);
    gf.byte(gf_id_byte);
    const std::string comment = "benchmark font";
    gf.byte(static_cast<int>(comment.size()));
    for (char ch : comment)
        gf.byte(ch);
    std::int32_t boc_at[256];
    for (int c = 0; c < 256; ++c) {
        boc_at[c] = gf.pos();
        gf.byte(gf_boc);
        gf.be(c, 4);
        gf.be(-1, 4);
        gf.be(0, 4);
        gf.be(max_m, 4);
        gf.be(0, 4);
        gf.be(rows - 1, 4);
        for (int r = 0; r < rows; ++r) {
            if (r > 0) gf.byte(gf_new_row_0); // black from the left edge
            for (int k = 0; k < runs; ++k)
                gf.byte(gf_paint_0 + 1 + next_random(15));
        }
        gf.byte(gf_eoc);
    }
    const std::int32_t post_at = gf.pos();
    const std::int32_t hppp = 100 << 16; // 100 pixels per point
    gf.byte(gf_post);
    gf.be(post_at, 4);
    gf.be(design_size, 4);
    gf.be(check_sum, 4);
    gf.be(hppp, 4);
    gf.be(hppp, 4);
    gf.be(0, 4);
    gf.be(max_m, 4);
    gf.be(0, 4);
    gf.be(rows - 1, 4);
    for (int c = 0; c < 256; ++c) {
        gf.byte(gf_char_loc);
        gf.byte(c);
        // The escapement in pixels: width times design size (10 pt) times 100 pixels per point.
        gf.be(static_cast<std::int64_t>(width_of(c)) * 1000 >> 4, 4);
        gf.be(0, 4);
        gf.be(width_of(c), 4);
        gf.be(boc_at[c], 4);
    }
    gf.byte(gf_post_post);
    gf.be(post_at, 4);
    gf.byte(gf_id_byte);
    for (int i = 0; i < 4 || gf.pos() % 4 != 0; ++i)
        gf.byte(gf_fill_byte); // 4 to 7 of them
    gf.save(dir + "/" + name + ".gf");

    Out vf;
    vf.byte(vf_pre);
    vf.byte(vf_id_byte);
    vf.byte(0);
    vf.be(check_sum, 4);
    vf.be(design_size, 4);
    for (int k = 0; k < 2; ++k) {
        const std::string piece = name + (k == 0 ? "l" : "h");
        vf.byte(vf_fnt_def1);
        vf.byte(k);
        vf.be(piece_sums[k], 4);
        vf.be(1 << 20, 4);
        vf.be(design_size, 4);
        vf.byte(0);
        vf.byte(static_cast<int>(piece.size()));
        for (char ch : piece)
            vf.byte(ch);
    }
    for (int c = 0; c < 256; ++c) {
        vf.byte(c < 128 ? 1 : 2); // short_char: the packet's length
        vf.byte(c);
        vf.be(width_of(c), 3);
        if (c >= 128) vf.byte(vf_fnt_num_1);
        vf.byte(c & 127); // set_char
    }
    do
        vf.byte(vf_post);
    while (vf.pos() % 4 != 0);
    vf.save(dir + "/" + name + ".vf");
    return 0;
}

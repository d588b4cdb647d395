/*
 * Transforms one page in place by rounds, each going through a transposed scratch page: columns
 * are rotated into it by the key, its odd rows are mixed with the rows above, and its rows are
 * rotated back into the page. A position-dependent pad is applied once, after the first forward
 * round. The inverse runs the opposite steps in reverse order, so a change to a forward step needs
 * the same change in its counterpart.
 */
#include "cipher/transform.h"

#include <cassert>

#include "wipe/wipe.h"

namespace cipher {
namespace {

// The scratch page holds the page transposed: scratch[r][c], so a row is contiguous.
void rotate_columns_into(page& scratch, const page& page1, const line& code, int wide, int high) {
    // With high 7 and key byte 10, scratch row 0 takes page row 10 % 7 = 3; unrotate_columns_into
    // writes it back to row 3.
    for (int i = 0; i < wide; ++i) {
        const line& oldline = page1[i];
        const int key = code[i];
        for (int j = 0; j < high; ++j) scratch[j][i] = oldline[(j + key) % high];
    }
}

// Even rows stay unchanged, so unmix_odd_rows finds the same operand again: 3 under 5 becomes (3 ^
// 5) + 1 = 7, and (7 - 1) ^ 5 is 3. Both wrap modulo 256. With an odd height the last row is left
// alone.
void mix_odd_rows(page& scratch, int wide, int high) {
    for (int j = 1; j < high; j += 2) {
        const line& mix1 = scratch[j - 1];
        line& mix2 = scratch[j];
        for (int i = 0; i < wide; ++i) mix2[i] = static_cast<std::uint8_t>((mix2[i] ^ mix1[i]) + 1);
    }
}

void rotate_rows_into(page& page1, const page& scratch, int wide, int high) {
    assert(wide >= 2);
    for (int j = 0; j < high; ++j) {
        const line& oldline = scratch[j];
        const int shift = detail::row_shift(j, wide);
        for (int i = 0; i < wide; ++i) page1[i][j] = oldline[(i + shift) % wide];
    }
}

// Rotating on by wide minus the shift undoes the shift without a negative index: for wide 5 and
// shift 2, column 3 went to page column 1 and is read from (3 + 3) % 5 = 1.
void unrotate_rows_into(page& scratch, const page& page1, int wide, int high) {
    assert(wide >= 2);
    for (int j = 0; j < high; ++j) {
        line& newline = scratch[j];
        const int shift = wide - detail::row_shift(j, wide);
        for (int i = 0; i < wide; ++i) newline[i] = page1[(i + shift) % wide][j];
    }
}

void unmix_odd_rows(page& scratch, int wide, int high) {
    for (int j = 1; j < high; j += 2) {
        const line& mix1 = scratch[j - 1];
        line& mix2 = scratch[j];
        for (int i = 0; i < wide; ++i) mix2[i] = static_cast<std::uint8_t>((mix2[i] - 1) ^ mix1[i]);
    }
}

void unrotate_columns_into(page& page1, const page& scratch, const line& code, int wide, int high) {
    for (int i = 0; i < wide; ++i) {
        line& newline = page1[i];
        const int key = code[i];
        for (int j = 0; j < high; ++j) newline[(j + key) % high] = scratch[j][i];
    }
}

}  // namespace

// The pad runs down each column and on into the next without a restart, modulo 256, stepping
// before its first use. Being an XOR, a second call removes it.
void unpat(page& page1, std::int16_t wide, std::int16_t high) {
    std::uint8_t pad = pad_start;
    for (int i = 0; i < wide; ++i) {
        for (int j = 0; j < high; ++j) {
            pad = static_cast<std::uint8_t>(pad + pad_step);
            page1[i][j] ^= pad;
        }
    }
}

// Each scratch page is wiped once its page is done: it holds cell states.
void shuffle(page& page1, const line& code, std::int16_t wide, std::int16_t high) {
    page page2;
    for (int k = 0; k < rounds; ++k) {
        rotate_columns_into(page2, page1, code, wide, high);
        mix_odd_rows(page2, wide, high);
        rotate_rows_into(page1, page2, wide, high);
        if (k == 0) unpat(page1, wide, high);
    }
    wipe::secure_fill(&page2, sizeof page2, 0);
}

void unshuffle(page& page1, const line& code, std::int16_t wide, std::int16_t high) {
    page page2;
    for (int k = 0; k < rounds; ++k) {
        // The last inverse round undoes the first forward one, where the pad came after the row
        // rotation, so it must come off before that rotation is undone.
        if (k == rounds - 1) unpat(page1, wide, high);
        unrotate_rows_into(page2, page1, wide, high);
        unmix_odd_rows(page2, wide, high);
        unrotate_columns_into(page1, page2, code, wide, high);
    }
    wipe::secure_fill(&page2, sizeof page2, 0);
}

namespace detail {
void forward_round_without_pad(page& page1, const line& code, std::int16_t wide, std::int16_t high) {
    page page2;
    rotate_columns_into(page2, page1, code, wide, high);
    mix_odd_rows(page2, wide, high);
    rotate_rows_into(page1, page2, wide, high);
    wipe::secure_fill(&page2, sizeof page2, 0);
}
}  // namespace detail

}  // namespace cipher

// The bitmap request that the command line builds and the writer turns into an image.
#pragma once

struct bitmap_request {
    int rows;            // height in pixels, at least 1
    int cols;            // width in pixels, at least 1
    unsigned char color; // sample of the plain fills: 0 white, 1 black
    bool gray;           // one-pixel checkerboard instead; color is then unused
};

// Writes the image to standard output and closes it.
void write_bitmap(const bitmap_request &request);

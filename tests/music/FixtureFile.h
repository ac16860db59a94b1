// Reads a fixture of tests/fixtures (made by make_fixtures.py) into memory.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::vector<uint8_t> readFixture(const std::string& name) {
    std::ifstream in(std::string(TARNWHISTLE_FIXTURES) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

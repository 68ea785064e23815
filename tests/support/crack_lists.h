// Hand-built crack and network lists for the tests of the merges, the
// shape scores and the drivers' network steps: cracks made from chain codes
// the way tracing leaves them, owned lists, and readers of member lists.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "crack/crackstats3.h"

namespace craq::test {

// One traced line: start pixel (row, column) and its chain codes as digits.
struct TracedLine {
    int row, col;
    std::string codes;
};

// A crack record made from its lines (and node pixels) the way tracing
// leaves one: pixel count, coordinate sums, box, centroid, box densities
// ((height + 1) x (width + 1)), orientation bins, line ends and length from
// the chain codes.  Shapes (axis, rectangle) are set for a whole list by
// Cracks::finish.
crknwk *makeCrack(const std::vector<TracedLine> &lines,
                  const std::vector<std::pair<int, int>> &nodePixels = {});

// A crack whose pixels fill the outline of its box from the top-left
// corner: right along the top row, then down the right column.  A box of one
// row or column is a straight line.
crknwk *boxCrack(int y0, int x0, int y1, int x1);

// A crack list (owned) over a 100 x 100 frame; numOfCrkNwk counts the
// cracks added.
struct Cracks {
    crknwk *head = nullptr;
    imageInfo info;
    Cracks();
    ~Cracks();
    Cracks(const Cracks &) = delete;
    Cracks &operator=(const Cracks &) = delete;

    crknwk *add(crknwk *crack);
    // Axis, roundness and rectangle of every crack, as the drivers measure.
    void finish();
    // The crack at place i (from 0).
    crknwk *at(int i) const;
};

// A finished list of boxCrack cracks, one per {y0, x0, y1, x1}.
Cracks *boxCracks(const std::vector<std::vector<int>> &boxes);

// The member inds of a network, in member-list order.
std::vector<int> members(const crknwk *net);

// The members of every network of a list, in list order.
using Groups = std::vector<std::vector<int>>;
Groups groups(const crknwk *networks);

// A grouping for the clustering step that puts every network into cluster
// 1 and notes in groupedNetworks how many networks it was asked about.
extern int groupedNetworks;
void oneCluster(crknwk *networks, int n, int *labels);

// Crack and network lists of bare records (lengths and member lists only),
// released on destruction.
struct Lists {
    crknwk *cracks = nullptr;
    crknwk *networks = nullptr;

    Lists() = default;
    Lists(const Lists &) = delete;
    Lists &operator=(const Lists &) = delete;
    ~Lists();

    static crknwk *append(crknwk **head, crknwk *record);
    crknwk *crack(int ind, double length);
    // A network whose member list names the given crack numbers.
    crknwk *network(double length, const std::vector<int> &members);
};

// Appends a line of the given length and chain-code step counts (eight
// bins) to crack.
line_info *addLine(crknwk *crack, double length, const std::vector<int> &steps);

}  // namespace craq::test

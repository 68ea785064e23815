/*
 * Builds crack and network records by hand, filling the fields tracing would fill. makeCrack walks
 * each line's chain codes to set pixel counts, box, centroid, densities and lengths. boxCrack and
 * boxCracks feed it box outlines, and Cracks keeps them in order and measures their shapes in
 * finish. Lists holds bare records whose network member lists keep crack numbers in the direction
 * field, which members and groups read back. Both owners free their lists on destruction.
 */
#include "tests/support/crack_lists.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "crack/moments.h"

namespace craq::test {

crknwk *makeCrack(const std::vector<TracedLine> &lines,
                  const std::vector<std::pair<int, int>> &nodePixels) {
    // Row and column offsets per chain code, clockwise from up: 0 up, 2 right, 4 down, 6 left,
    // with the odd codes as diagonals.
    static const int step[8][2] = {{-1, 0}, {-1, 1}, {0, 1},  {1, 1},
                                   {1, 0},  {1, -1}, {0, -1}, {-1, -1}};
    crknwk *crack = makeNodeCrknwk();
    int r0 = INT_MAX, c0 = INT_MAX, r1 = INT_MIN, c1 = INT_MIN;
    // Each visited pixel widens the box and adds to the coordinate sums and count, so a pixel
    // visited by two lines counts twice.
    auto count = [&](int r, int c) {
        r0 = std::min(r0, r);
        c0 = std::min(c0, c);
        r1 = std::max(r1, r);
        c1 = std::max(c1, c);
        crack->yCoorAcc += r;
        crack->xCoorAcc += c;
        crack->numOfPix++;
    };
    // Tail pointers append in input order without walking the list again.
    line_info **lineTail = &crack->hLineInfo;
    for (const TracedLine &l : lines) {
        line_info *line = makeNodeLineInfo();
        line->startPoint[0] = l.row;
        line->startPoint[1] = l.col;
        int r = l.row, c = l.col;
        count(r, c);
        line_direction **codeTail = &line->hLineDirection;
        for (char ch : l.codes) {
            // Codes are the digits '0' to '7'; any other character would index step out of range.
            const int code = ch - '0';
            line_direction *el = makeNodeLineDirection();
            el->direction = code;
            *codeTail = el;
            codeTail = &el->next;
            r += step[code][0];
            c += step[code][1];
            count(r, c);
            // Even codes are straight steps of length 1, and odd codes are diagonal steps of
            // length sqrt 2.
            line->length += code % 2 == 0 ? 1.0 : std::sqrt(2.0);
            crack->orientationHistogram[code]++;
        }
        line->endPoint[0] = r;
        line->endPoint[1] = c;
        crack->length += line->length;
        crack->numOfLines++;
        *lineTail = line;
        lineTail = &line->next;
    }
    nodes **nodeTail = &crack->hNodes;
    for (const auto &p : nodePixels) {
        nodes *n = makeNodes();
        n->nodeLocation[0] = p.first;
        n->nodeLocation[1] = p.second;
        *nodeTail = n;
        nodeTail = &n->next;
        crack->numOfNodes++;
    }
    crack->edge[0] = r0;
    crack->edge[1] = c0;
    crack->dimension[0] = r1 - r0;
    crack->dimension[1] = c1 - c0;
    // The area counts both end rows and both end columns: boxCrack(0,0,2,3) visits 6 pixels in a 3
    // x 4 box, so crackDensity is 6/12 = 0.5.
    const double area = (r1 - r0 + 1.0) * (c1 - c0 + 1.0);
    crack->crackDensity = static_cast<float>(crack->numOfPix / area);
    crack->nodeDensity = static_cast<float>(crack->numOfNodes / area);
    crack->nodeDensity2 =
        static_cast<float>(static_cast<double>(crack->numOfNodes) / crack->numOfPix);
    // The centroid truncates: for that box, the row sum 3 over 6 pixels gives yCentre 0, and the
    // column sum 12 gives xCentre 2.
    crack->yCentre = static_cast<int>(crack->yCoorAcc / crack->numOfPix);
    crack->xCentre = static_cast<int>(crack->xCoorAcc / crack->numOfPix);
    return crack;
}

crknwk *boxCrack(int y0, int x0, int y1, int x1) {
    // Moves right x1-x0 times along row y0, then down y1-y0 times along column x1, so it needs y1
    // >= y0 and x1 >= x0.
    return makeCrack({{y0, x0, std::string(x1 - x0, '2') + std::string(y1 - y0, '4')}});
}

Cracks::Cracks() {
    info.size[0] = 100;
    info.size[1] = 100;
}

Cracks::~Cracks() { freeCrknwkList(head); }

// Walks to the end so cracks keep the order they were added in; the list then owns the crack.
crknwk *Cracks::add(crknwk *crack) {
    crknwk **tail = &head;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = crack;
    info.numOfCrkNwk++;
    return crack;
}

// Shapes are measured over the list as it stands, so cracks added later are not measured.
void Cracks::finish() {
    axisOfMinimumInertia2(head);
    MBR2(head, &info);
}

// Follows next i times with no bounds check, so i must be below the number of cracks added.
crknwk *Cracks::at(int i) const {
    crknwk *c = head;
    while (i-- > 0) c = c->next;
    return c;
}

Cracks *boxCracks(const std::vector<std::vector<int>> &boxes) {
    Cracks *list = new Cracks;
    for (const std::vector<int> &b : boxes) list->add(boxCrack(b[0], b[1], b[2], b[3]));
    list->finish();
    return list;
}

// Member crack numbers sit in the direction field of the network's line_direction list, as
// Lists::network writes them.
std::vector<int> members(const crknwk *net) {
    std::vector<int> inds;
    for (const line_direction *el = net->hLineDirection; el != nullptr; el = el->next)
        inds.push_back(el->direction);
    return inds;
}

Groups groups(const crknwk *networks) {
    Groups all;
    for (; networks != nullptr; networks = networks->next) all.push_back(members(networks));
    return all;
}

int groupedNetworks = 0;

// labels is written from 1 to n, so it needs n + 1 entries.
void oneCluster(crknwk *, int n, int *labels) {
    groupedNetworks = n;
    for (int k = 1; k <= n; k++) labels[k] = 1;
}

Lists::~Lists() {
    freeCrknwkList(cracks);
    freeCrknwkList(networks);
}

crknwk *Lists::append(crknwk **head, crknwk *record) {
    crknwk **tail = head;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = record;
    return record;
}

// Only ind and length are set; every other field keeps what makeNodeCrknwk gave it.
crknwk *Lists::crack(int ind, double length) {
    crknwk *c = makeNodeCrknwk();
    c->ind = ind;
    c->length = length;
    return append(&cracks, c);
}

crknwk *Lists::network(double length, const std::vector<int> &members) {
    crknwk *n = makeNodeCrknwk();
    n->length = length;
    line_direction **tail = &n->hLineDirection;
    for (int ind : members) {
        *tail = makeNodeLineDirection();
        (*tail)->direction = ind;
        tail = &(*tail)->next;
    }
    return append(&networks, n);
}

// steps needs at least eight counts, one per chain-code bin; the line goes to the end of the
// crack's line list.
line_info *addLine(crknwk *crack, double length, const std::vector<int> &steps) {
    line_info *line = makeNodeLineInfo();
    line->length = length;
    for (int j = 0; j < 8; j++) line->directionHistogram[j] = steps[j];
    line_info **tail = &crack->hLineInfo;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = line;
    return line;
}

}  // namespace craq::test

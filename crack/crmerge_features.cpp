// Fields and features of merged networks: the single-field updates that
// the merges' absorb step is made of, the length-weighted network features
// (calculateLRRoundness), the clustering vectors, the network and image
// summaries, and the 8 x 8 grid and line-crossing features.  Of the
// summaries and grid features only constructFV lies on a program path (the
// clustering merge); the rest are library functions.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "crack/crackindex.h"
#include "crack/crackstats3.h"
#include "crack/crmerge.h"
#include "crack/ostrel.h"
#include "toolbox/fatal.h"
#include "toolbox/mxutil.h"
#include "toolbox/nrutil.h"
#include "toolbox/quadtree3.h"

namespace craq {
namespace {

constexpr int kTile = 8;
constexpr double kLongLine = 10.0;  // lines that take part in the crossings

int countRecords(const crknwk *list) {
    int n = 0;
    for (; list != nullptr; list = list->next) n++;
    return n;
}

// Nodes per pixel, a floating division (0 for a record without pixels).
float nodesPerPixel(const crknwk *r) {
    if (r->numOfPix <= 0) return 0.0f;
    return static_cast<float>(static_cast<double>(r->numOfNodes) / r->numOfPix);
}

int roundUpToTile(int n) { return n <= 0 ? 0 : (n + kTile - 1) / kTile * kTile; }

bool between(int v, int a, int b) { return (a <= v && v <= b) || (b <= v && v <= a); }

// Crossing (r, c) of two segment lines row = b + s * col, with s = slope and
// b = start row - s * start column.  The column is truncated first and the
// row taken at that whole column.  Equal slopes, a crossing that cannot be
// a whole number, or one outside the frame give false.
bool lineCrossing(const line_info *l1, const line_info *l2, const imageInfo *info, int *r, int *c) {
    const double s1 = l1->slope, s2 = l2->slope;
    if (s1 == s2) return false;
    const double b1 = l1->startPoint[0] - s1 * l1->startPoint[1];
    const double b2 = l2->startPoint[0] - s2 * l2->startPoint[1];
    int col = 0, row = 0;
    if (!truncToInt((b1 - b2) * (1 / (s2 - s1)), &col)) return false;
    if (!truncToInt(s1 * col + b1, &row)) return false;
    if (row < 0 || row >= info->size[0] || col < 0 || col >= info->size[1]) return false;
    *r = row;
    *c = col;
    return true;
}

// The tile walk shared by both sources: the tile list of the padded grid
// (toolbox/quadtree3.h, 8 x 8 tiles in row-major order); each tile's float
// sum goes into cells and, truncated, over the tile in padded.
template <typename T>
void tileGrid(T **src, float **padded, float **cells, int rows, int cols, int padRows,
              int padCols) {
    TileLayout layout;
    layout.paddedRows = padRows;
    layout.paddedCols = padCols;
    layout.rowOffset = (padRows - rows) / 2;
    layout.colOffset = (padCols - cols) / 2;
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++)
            padded[i + layout.rowOffset][j + layout.colOffset] = static_cast<float>(src[i][j]);

    tree *root = makeTileList(layout, rows, cols, kTile);

    for (tree *t = root->next; t != nullptr; t = t->next) {
        const int y = t->yStart, x = t->xStart;
        const float sum = sumOfElements(padded, y, y + kTile - 1, x, x + kTile - 1);
        cells[y / kTile][x / kTile] = sum;
        // (int) sum as a float is trunc(sum) for every sum an int holds;
        // trunc also keeps a sum beyond the int range (or not a number).
        const float whole = std::trunc(sum);
        for (int i = y; i < y + kTile; i++)
            for (int j = x; j < x + kTile; j++) padded[i][j] = whole;
    }
    freeTree(root);
}

// The grid features of one source over the frame of info: padded grid,
// cell sums into *cellsOut and the sums over their largest into *normOut
// (both new float matrices from 0, any earlier ones released).
template <typename T>
void frameGrid(T **src, float **padded, const imageInfo *info, float ***cellsOut,
               float ***normOut) {
    const int rows = info->size[0], cols = info->size[1];
    const int padRows = roundUpToTile(rows), padCols = roundUpToTile(cols);
    const long cellRows = padRows / kTile, cellCols = padCols / kTile;
    float **cells = matrix(0, cellRows - 1, 0, cellCols - 1);
    float **norm = matrix(0, cellRows - 1, 0, cellCols - 1);
    tileGrid(src, padded, cells, rows, cols, padRows, padCols);

    float largest = 0.0f;
    for (long i = 0; i < cellRows; i++)
        for (long j = 0; j < cellCols; j++)
            if (cells[i][j] > largest) largest = cells[i][j];
    // An empty grid has no largest cell to scale by: its normalised cells
    // stay 0 instead of 0 * (1 / 0).
    if (largest > 0.0f) {
        const float scale = 1 / largest;
        for (long i = 0; i < cellRows; i++)
            for (long j = 0; j < cellCols; j++) norm[i][j] = cells[i][j] * scale;
    }

    free_matrix(*cellsOut, 0, 0, 0, 0);
    free_matrix(*normOut, 0, 0, 0, 0);
    *cellsOut = cells;
    *normOut = norm;
}

}  // namespace

// ---- single-field updates ---------------------------------------------------------

/// network's box becomes the union of both boxes: the smaller first row and
/// column, and dimension = the greater last row (column) minus the new first.
void modifyBoundary(crknwk *network, crknwk *other) {
    const int64_t nEndY = static_cast<int64_t>(network->edge[0]) + network->dimension[0];
    const int64_t nEndX = static_cast<int64_t>(network->edge[1]) + network->dimension[1];
    const int64_t oEndY = static_cast<int64_t>(other->edge[0]) + other->dimension[0];
    const int64_t oEndX = static_cast<int64_t>(other->edge[1]) + other->dimension[1];
    const int firstY = std::min(network->edge[0], other->edge[0]);
    const int firstX = std::min(network->edge[1], other->edge[1]);
    network->edge[0] = firstY;
    network->edge[1] = firstX;
    network->dimension[0] = static_cast<int>(std::max(nEndY, oEndY) - firstY);
    network->dimension[1] = static_cast<int>(std::max(nEndX, oEndX) - firstX);
}

/// Coordinate sums += other's; centroid = sums / network's numOfPix
/// (integer division).
void modifyCentre(crknwk *network, crknwk *other) {
    network->yCoorAcc += other->yCoorAcc;
    network->xCoorAcc += other->xCoorAcc;
    network->yCentre = centroidOf(network->yCoorAcc, network->numOfPix);
    network->xCentre = centroidOf(network->xCoorAcc, network->numOfPix);
}

/// Densities of a merged network from its own fields: with f = 1 / (float)
/// (width x height), crackDensity = numOfPix x f, nodeDensity = f x
/// numOfNodes (float arithmetic), nodeDensity2 = numOfNodes / numOfPix.
/// The box area is the plain product of the two dimensions (not plus one),
/// so a network of collinear horizontal or vertical cracks has a side of 0;
/// each side counts as at least 1 then, the rule the rotated rectangle
/// applies to its sides.  The product is taken in 64 bits.
void modifyDensity(crknwk *network) {
    const int64_t height = std::max(network->dimension[0], 1);
    const int64_t width = std::max(network->dimension[1], 1);
    const float f = 1 / static_cast<float>(width * height);
    network->crackDensity = static_cast<float>(network->numOfPix) * f;
    network->nodeDensity = f * static_cast<float>(network->numOfNodes);
    network->nodeDensity2 = nodesPerPixel(network);
}

/// Adds other's eight orientation bins to network's.
void modifyOrientationHist(crknwk *network, crknwk *other) {
    for (int k = 0; k < 8; k++) network->orientationHistogram[k] += other->orientationHistogram[k];
}

/// globalLineToLengthRatio = other.length / L x other's ratio +
/// (network.length - other.length) / L x network's ratio, L =
/// info->length; without a positive L there is nothing to weigh by and the
/// ratio stays.
void modifyLTLR(crknwk *network, crknwk *other, imageInfo *info) {
    const double L = info->length;
    if (!(L > 0)) return;
    network->globalLineToLengthRatio = static_cast<float>(
        other->length / L * other->globalLineToLengthRatio +
        (network->length - other->length) / L * network->globalLineToLengthRatio);
}

/// The same weighting for roundness.
void modifyRoundness(crknwk *network, crknwk *other, imageInfo *info) {
    const double L = info->length;
    if (!(L > 0)) return;
    network->roundness =
        static_cast<float>(other->length / L * other->roundness +
                           (network->length - other->length) / L * network->roundness);
}

void setNodesPerPixel(crknwk *networks) {
    for (crknwk *net = networks; net != nullptr; net = net->next)
        net->nodeDensity2 = nodesPerPixel(net);
}

// ---- network features ---------------------------------------------------------------

/// For every network M over its member cracks (every crack whose ind stands
/// in M's member list): globalLineToLengthRatio = sum of crack length x
/// crack ratio x (1 / M.length), roundness likewise (stored as float), and
/// lineLengthStd = the sample deviation of the lengths of the member lines
/// longer than 5.0 (at most M.numOfLines + 1 of them), 0 for fewer than
/// two.  A network of length 0 (single-pixel cracks) has no length to weigh
/// by: its members then count equally, instead of 0 x (1 / 0).
void calculateLRRoundness(crknwk *cracks, crknwk *networks) {
    const CrackLookup lookup = buildCrackLookup(cracks);
    for (crknwk *net = networks; net != nullptr; net = net->next) {
        std::vector<crknwk *> memberCracks;
        forEachMemberCrack(net, lookup, [&memberCracks](crknwk *c) { memberCracks.push_back(c); });

        double ratio = 0.0, round = 0.0;
        if (net->length != 0.0) {
            const double scale = 1 / net->length;
            for (const crknwk *c : memberCracks) {
                ratio += c->length * c->globalLineToLengthRatio * scale;
                round += c->length * c->roundness * scale;
            }
        } else if (!memberCracks.empty()) {
            const double scale = 1.0 / static_cast<double>(memberCracks.size());
            for (const crknwk *c : memberCracks) {
                ratio += c->globalLineToLengthRatio * scale;
                round += c->roundness * scale;
            }
        }

        const std::size_t cap =
            static_cast<std::size_t>(std::max<int64_t>(int64_t{net->numOfLines} + 1, 0));
        std::vector<double> lengths;
        for (const crknwk *c : memberCracks)
            for (const line_info *l = c->hLineInfo; l != nullptr && lengths.size() < cap;
                 l = l->next)
                if (l->length > 5.0) lengths.push_back(l->length);

        double deviation = 0.0;
        if (lengths.size() >= 2) {
            double sum = 0.0;
            for (double v : lengths) sum += v;
            const double mean = sum / static_cast<double>(lengths.size());
            double squares = 0.0;
            for (double v : lengths) squares += (v - mean) * (v - mean);
            deviation = std::sqrt(squares / static_cast<double>(lengths.size() - 1));
        }
        net->globalLineToLengthRatio = static_cast<float>(ratio);
        net->roundness = static_cast<float>(round);
        net->lineLengthStd = deviation;
    }
}

// ---- clustering vectors ---------------------------------------------------------

/// Clustering vectors of the network list, row k for the k-th network from
/// 1: X = (yCentre, xCentre, axisOfMinInertia in radians, sqrt(nodeDensity2))
/// and W = (1.0, side ratio).  The side ratio is the shorter over the longer
/// rotated side, computed in float as (1 / longer) * shorter: (1 / mbrWidth)
/// * mbrHeight when mbrWidth is the greater, else (1 / mbrHeight) *
/// mbrWidth; a 3 by 12 rectangle gives 0.25 either way round.  An empty list
/// writes nothing.
void constructFV(crknwk *list, double **X, double **W) {
    int k = 1;
    for (crknwk *net = list; net != nullptr; net = net->next, k++) {
        X[k][1] = net->yCentre;
        X[k][2] = net->xCentre;
        X[k][3] = net->axisOfMinInertia;
        X[k][4] = std::sqrt(static_cast<double>(net->nodeDensity2));
        const float h = net->mbrHeight, w = net->mbrWidth;
        const float ratio = w > h ? (1 / w) * h : (1 / h) * w;
        W[k][1] = 1.0;
        W[k][2] = ratio;
    }
}

// ---- network and image summaries ---------------------------------------------------

/// normStdLengthPercentage of every network = its stdLengthPercentage x
/// (1 / m), m the largest stdLengthPercentage of the list (from 0.0, taken
/// when strictly larger).  When every deviation is 0 there is nothing to
/// scale by and the normalised values are 0.  Networks without line_stats
/// take no part.
void normalizeFeatures(crknwk *list) {
    double largest = 0.0;
    for (crknwk *net = list; net != nullptr; net = net->next)
        if (net->hLineStats != nullptr && net->hLineStats->stdLengthPercentage > largest)
            largest = net->hLineStats->stdLengthPercentage;
    const double scale = largest > 0.0 ? 1 / largest : 0.0;
    for (crknwk *net = list; net != nullptr; net = net->next)
        if (net->hLineStats != nullptr)
            net->hLineStats->normStdLengthPercentage = net->hLineStats->stdLengthPercentage * scale;
}

/// Per-network and per-line features into G.  globalData (rows
/// 1..numOfCrkNwk, at least one per network, columns 1..3) gets for the k-th
/// network its globalLineToLengthRatio, straightness2 and normalised length
/// deviation (normalizeFeatures runs first; 0 without line_stats).  Each
/// network appends one localFeatures record to G's list whose vectors
/// (1..numOfLines, at least one entry per line) hold each line's
/// lineToLengthRatio, straightness and lineWeighting; its numOfData is the
/// number of lines + 1.  G's numOfData = the number of networks.  The lines
/// are the record's own (hLineInfo): merged networks carry none, so this
/// applies to the crack list.
void organizeFeatures(crknwk *list, globalFtr *G, imageInfo *info) {
    const int networks = countRecords(list);
    const long rows = std::max<long>(info->numOfCrkNwk, networks);
    free_matrix(G->globalData, 1, 0, 1, 0);
    G->globalData = matrix(1, rows, 1, 3);
    normalizeFeatures(list);

    localFeatures *tail = G->hLocalFtr;
    while (tail != nullptr && tail->next != nullptr) tail = tail->next;

    int k = 1;
    for (crknwk *net = list; net != nullptr; net = net->next, k++) {
        G->globalData[k][1] = net->globalLineToLengthRatio;
        G->globalData[k][2] = net->straightness2;
        G->globalData[k][3] = net->hLineStats != nullptr
                                  ? static_cast<float>(net->hLineStats->normStdLengthPercentage)
                                  : 0.0f;

        int lines = 0;
        for (line_info *l = net->hLineInfo; l != nullptr; l = l->next) lines++;
        const long size = std::max(net->numOfLines, lines);
        localFeatures *local = makeNodeLocalFtr();
        local->LTLRData = vector(1, size);
        local->straightnessData = vector(1, size);
        local->lineWeightingData = vector(1, size);
        int j = 1;
        for (line_info *l = net->hLineInfo; l != nullptr; l = l->next, j++) {
            local->LTLRData[j] = static_cast<float>(l->lineToLengthRatio);
            local->straightnessData[j] = l->straightness;
            local->lineWeightingData[j] = l->lineWeighting;
        }
        local->numOfData = lines + 1;
        if (tail == nullptr)
            G->hLocalFtr = local;
        else
            tail->next = local;
        tail = local;
    }
    G->numOfData = networks;
}

/// Image summary of the network list into img, with S = img->length.
/// Per network i (from 0): its orientation bins add into H and the total T;
/// its significance s_i = (1 / S) x length goes into significanceMeasure
/// (float vector 0..numOfCrkNwk-1, at least one entry per network; 0 for
/// every network when S is 0) and its percentage p_i = (int)(s_i x 100).
/// Float sums from 0: lineToLengthRatio of globalLineToLengthRatio x s_i,
/// directionality of straightness2 x s_i; double sums of s_i x the
/// line_stats mean and deviation.  The mean and deviation of p over
/// numOfCrkNwk entries (computeMean, computeStd: entries above 5) give
/// meanLengthPercentage2 and stdLengthPercentage2.  orientationHist = H,
/// mirOrientationHist[k] = H[k] + H[k + 4], normOrientationHist[k] = that
/// over T (floating division; 0 when T is 0).
void imgGlobalFeature(CRKIMG *img, crknwk *list, imageInfo *info) {
    const int networks = countRecords(list);
    const int entries = std::max<int>(info->numOfCrkNwk, networks);
    free_vector(img->significanceMeasure, 0, 0);
    img->significanceMeasure = vector(0, entries - 1);
    std::vector<int> percent(static_cast<std::size_t>(std::max(entries, 1)), 0);

    const double scale = img->length != 0.0 ? 1 / img->length : 0.0;
    int64_t H[8] = {};
    int64_t total = 0;
    img->lineToLengthRatio = 0.0f;
    img->directionality = 0.0f;
    img->meanLengthPercentage = 0.0;
    img->stdLengthPercentage = 0.0;

    int i = 0;
    for (crknwk *net = list; net != nullptr; net = net->next, i++) {
        for (int k = 0; k < 8; k++) {
            H[k] += net->orientationHistogram[k];
            total += net->orientationHistogram[k];
        }
        const float s = static_cast<float>(scale * net->length);
        img->significanceMeasure[i] = s;
        int p = 0;
        if (truncToInt(s * 100, &p)) percent[static_cast<std::size_t>(i)] = p;
        img->lineToLengthRatio += net->globalLineToLengthRatio * s;
        img->directionality += net->straightness2 * s;
        if (net->hLineStats != nullptr) {
            img->meanLengthPercentage += s * net->hLineStats->meanLengthPercentage;
            img->stdLengthPercentage += s * net->hLineStats->stdLengthPercentage;
        }
    }

    const int n = info->numOfCrkNwk;
    img->meanLengthPercentage2 = computeMean(percent.data(), n);
    img->stdLengthPercentage2 = computeStd(percent.data(), n, img->meanLengthPercentage2);

    for (int k = 0; k < 8; k++) img->orientationHist[k] = static_cast<int>(H[k]);
    for (int k = 0; k < 4; k++) {
        const int64_t pair = H[k] + H[k + 4];
        img->mirOrientationHist[k] = static_cast<int>(pair);
        img->normOrientationHist[k] =
            total != 0 ? static_cast<double>(pair) / static_cast<double>(total) : 0.0;
    }
}

// ---- grid features ---------------------------------------------------------------------

/// Grid tiling of an int source.  src (rows x cols, from 0) is placed into
/// padded (padRows x padCols, from 0) shifted down by (padRows - rows) / 2
/// and right by (padCols - cols) / 2; the rest of padded is left as it is.
/// Then, for each whole 8 x 8 tile of padded in row-major order, the float
/// sum of its 64 values goes into cells[yStart / 8][xStart / 8] and,
/// truncated to a whole number, into every pixel of the tile in padded.
/// Example: rows 17, padRows 24 puts source row 0 at padded row 3.
void gridBased(int **src, float **padded, float **cells, int rows, int cols, int padRows,
               int padCols) {
    tileGrid(src, padded, cells, rows, cols, padRows, padCols);
}

/// The same tiling for a float source.
void gridBased(float **src, float **padded, float **cells, int rows, int cols, int padRows,
               int padCols) {
    tileGrid(src, padded, cells, rows, cols, padRows, padCols);
}

/// Node grid of the frame: padRows and padCols are info->size rounded up to
/// multiples of 8, padded (the caller's, padRows x padCols) receives the
/// tiling of the node image nodes, img->nodeMat the padRows / 8 x padCols /
/// 8 cell sums and img->nodeMatNorm the cells times 1 / the largest cell
/// (from 0.0; all 0 when no cell is positive).  A 17 x 16 frame gives 3 x 2
/// cells.
void nodefeature(CRKIMG *img, imageInfo *info, int **nodes, float **padded) {
    frameGrid(nodes, padded, info, &img->nodeMat, &img->nodeMatNorm);
}

/// Line crossings of the whole list as one sequence of lines (each record's
/// hLineInfo in list order): every line longer than 10.0 with every later
/// line longer than 10.0, at their crossing (r, c) inside the frame,
/// acc[r][c] = (sum of the two lineWeighting) x 0.5; the last pair written
/// wins.  Then acc's grid as in nodefeature into img->accMat and
/// img->accMatNorm.
void linecluster(CRKIMG *img, crknwk *list, imageInfo *info, float **acc, float **padded) {
    std::vector<const line_info *> lines;
    for (crknwk *rec = list; rec != nullptr; rec = rec->next)
        for (line_info *l = rec->hLineInfo; l != nullptr; l = l->next)
            if (l->length > kLongLine) lines.push_back(l);
    for (std::size_t i = 0; i < lines.size(); i++)
        for (std::size_t j = i + 1; j < lines.size(); j++) {
            int r = 0, c = 0;
            if (!lineCrossing(lines[i], lines[j], info, &r, &c)) continue;
            const float sum = lines[i]->lineWeighting + lines[j]->lineWeighting;
            acc[r][c] = static_cast<float>(sum * 0.5);
        }
    frameGrid(acc, padded, info, &img->accMat, &img->accMatNorm);
}

/// Crossings within each record: when the record's first line is longer
/// than 10.0, each line from the first to the second-to-last is paired with
/// every later line of the record longer than 10.0, and out[r][c] = 1.0 at
/// each crossing inside the frame.  Returns 0.
int lineintersect(crknwk *list, imageInfo *info, float **out) {
    for (crknwk *rec = list; rec != nullptr; rec = rec->next) {
        const line_info *first = rec->hLineInfo;
        if (first == nullptr || !(first->length > kLongLine)) continue;
        for (const line_info *a = first; a->next != nullptr; a = a->next)
            for (const line_info *b = a->next; b != nullptr; b = b->next) {
                if (!(b->length > kLongLine)) continue;
                int r = 0, c = 0;
                if (lineCrossing(a, b, info, &r, &c)) out[r][c] = 1.0f;
            }
    }
    return 0;
}

// ---- accumulation rules ------------------------------------------------------------------

/// c / (a x b) in float, the product in 64-bit integers.  An empty area
/// (a product of 0) has no population: 0.
float population(int a, int b, float c) {
    const int64_t area = static_cast<int64_t>(a) * b;
    if (area == 0) return 0.0f;
    return c / static_cast<float>(area);
}

/// (a + b) rounded to float, times 0.5.
float accScheme1(double a, double b) { return static_cast<float>(a + b) * 0.5f; }

/// (a + b) in float, times 0.5.
float accScheme2(float a, float b) { return (a + b) * 0.5f; }

namespace {

// Whole-pixel distance from p to segment (y1, x1)-(y2, x2): 0 when p lies in
// the segment's box, else the square root (in float, truncated) of the
// smaller squared distance to the two end points.
int segmentDistance(int y1, int x1, int y2, int x2, int yp, int xp) {
    if (between(yp, y1, y2) && between(xp, x1, x2)) return 0;
    auto squared = [yp, xp](int y, int x) {
        const int64_t dy = static_cast<int64_t>(yp) - y, dx = static_cast<int64_t>(xp) - x;
        return dy * dy + dx * dx;
    };
    const int64_t nearest = std::min(squared(y1, x1), squared(y2, x2));
    return static_cast<int>(std::sqrt(static_cast<float>(nearest)));
}

}  // namespace

/// Accumulation weight of point p for the segments a = (ya1, xa1)-(ya2,
/// xa2) and b = (yb1, xb1)-(yb2, xb2): (L - (d_b + d_a)) x 0.5 as float,
/// with d_s the whole-pixel distance of p from segment s (0 inside its box,
/// else from its nearer end).  Example: p on an end of a, squared distance
/// 10 from b's nearer end: (L - 3) x 0.5.
float accScheme3(int ya1, int xa1, int ya2, int xa2, int yb1, int xb1, int yb2, int xb2, int yp,
                 int xp, double L) {
    const int da = segmentDistance(ya1, xa1, ya2, xa2, yp, xp);
    const int db = segmentDistance(yb1, xb1, yb2, xb2, yp, xp);
    return static_cast<float>((L - (db + da)) * 0.5);
}

}  // namespace craq

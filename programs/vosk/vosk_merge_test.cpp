/*
 * Tests for the earlier merges, built on fixture cracks traced from chain codes, seeded random
 * walks, and network records rebuilt over given member inds. Each operation is checked in two
 * ways: against numbers worked by hand, and against the library's merge loops run with only the
 * earlier pair test. In those library runs the ratio and roundness are left out of the comparison.
 * The tests run in order through the pair test, the ratio and shape updates, mergeA, mergeB and
 * mergeC, the merge sequence, and the driver's network steps. Several tests count grown networks
 * so that a run of single-crack networks cannot pass them by default.
 */
#include "programs/vosk/vosk_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "crack/crackindex.h"
#include "crack/crackstats3.h"
#include "crack/crmerge.h"
#include "crack/moments.h"
#include "tests/support/capture.h"
#include "tests/support/crack_lists.h"
#include "toolbox/nrutil.h"

namespace craq {
namespace {

// ---- fixtures --------------------------------------------------------------------------------

using test::Cracks;
using test::groups;
using test::Groups;
using test::members;
using test::TracedLine;

// A crack as tracing leaves one (test::makeCrack) with the given
// line-to-length ratio.
crknwk *makeCrack(const std::vector<TracedLine> &lines, float ratio,
                  const std::vector<std::pair<int, int>> &nodePixels = {}) {
    // The ratio is assigned after the crack is built, so it is the only field this wrapper sets
    // beyond what test::makeCrack leaves.
    crknwk *crack = test::makeCrack(lines, nodePixels);
    crack->globalLineToLengthRatio = ratio;
    return crack;
}

// A straight crack of `steps` chain codes `code` from (row, col).
crknwk *straightCrack(int row, int col, char code, int steps, float ratio = 0.0f) {
    // n codes give n + 1 pixels and length n. Example: 10 codes '2' from (10, 10) cover columns
    // 10..20, as cornerPair's comment reads them.
    return makeCrack({{row, col, std::string(static_cast<std::size_t>(steps), code)}}, ratio);
}

// Cracks of short random walks starting in a square of the given side,
// with random ratios.
void randomCracks(Cracks *list, unsigned seed, int count, int side = 55) {
    // A fixed seed makes each list reproducible, so the groupings and the coverage counts the
    // random tests rely on stay the same from run to run.
    std::mt19937 rng(seed);
    // Starts fall in 5..5 + side on both axes. A smaller side packs the walks closer, so more of
    // them touch and merge (the step-by-step test uses 25, the driver test 90).
    std::uniform_int_distribution<int> start(5, 5 + side), steps(2, 10), code(0, 7);
    std::uniform_real_distribution<float> ratio(0.2f, 1.0f);
    for (int i = 0; i < count; i++) {
        std::string codes;
        const int n = steps(rng);
        // Each walk has a preferred code. About one code in three (rng() % 3 == 0) is drawn
        // afresh, so walks are mostly elongated in one direction.
        const int bias = code(rng);
        for (int k = 0; k < n; k++) {
            const int c = rng() % 3 == 0 ? code(rng) : bias;
            codes += static_cast<char>('0' + c);
        }
        const int row = start(rng), col = start(rng);
        // The row and column are drawn after the codes. The order of draws fixes every crack of a
        // seed, so changing it changes every random test's input.
        list->add(makeCrack({{row, col, codes}}, ratio(rng)));
    }
    list->finish();
}

// A network record over the given member inds with the box and centroid
// of their union (as the merges leave them), for the shape operations.
crknwk *networkOver(const Cracks &list, const std::vector<int> &inds) {
    // Inds must not be empty: the centroid divides by the summed pixel count. Example: bars of 10
    // pixels on rows 10 and 12, columns 10..19, give yCoorAcc 220 and xCoorAcc 290 over 20 pixels,
    // so the centroid is (11, 14), with 14.5 truncated.
    crknwk *net = makeNodeCrknwk();
    // The tail pointer appends each member element in the order of inds without walking the list,
    // so members(net) returns inds unchanged.
    line_direction **tail = &net->hLineDirection;
    bool first = true;
    for (int ind : inds) {
        line_direction *el = makeNodeLineDirection();
        el->direction = ind;
        *tail = el;
        tail = &el->next;
        // Inds are counted from 1 and list.at from 0. numberCracks gives the same numbering, so a
        // network's member inds find their cracks.
        crknwk *c = list.at(ind - 1);
        // The first member sets the box outright. Every later one only widens it through
        // modifyBoundary, as a merge grows its network.
        if (first) {
            net->edge[0] = c->edge[0];
            net->edge[1] = c->edge[1];
            net->dimension[0] = c->dimension[0];
            net->dimension[1] = c->dimension[1];
            first = false;
        } else {
            modifyBoundary(net, c);
        }
        net->yCoorAcc += c->yCoorAcc;
        net->xCoorAcc += c->xCoorAcc;
        net->numOfPix += c->numOfPix;
    }
    // The integer cast truncates, matching how the centre fields are compared exactly in the shape
    // tests.
    net->yCentre = static_cast<int>(net->yCoorAcc / net->numOfPix);
    net->xCentre = static_cast<int>(net->xCoorAcc / net->numOfPix);
    return net;
}

// Gives the cracks inds 1, 2, ... in list order, which buildCrackLookup and networkOver both read.
// Tests that build networks by hand call it before making the lookup.
void numberCracks(const Cracks &list) {
    int ind = 1;
    for (crknwk *c = list.head; c != nullptr; c = c->next) c->ind = ind++;
}

// Every field a merge sets, compared exactly.
void expectSameNetwork(const crknwk *a, const crknwk *b, bool ratioAndRoundness) {
    // Every field is compared with exact equality, not within a tolerance. Pass false for
    // ratioAndRoundness when the other record comes from the library's loop without the earlier
    // ratio and axis steps, since only those two fields differ then.
    EXPECT_EQ(members(a), members(b));
    EXPECT_EQ(a->numOfNodes, b->numOfNodes);
    EXPECT_EQ(a->numOfPix, b->numOfPix);
    EXPECT_EQ(a->length, b->length);
    EXPECT_EQ(a->numOfLines, b->numOfLines);
    EXPECT_EQ(a->yCoorAcc, b->yCoorAcc);
    EXPECT_EQ(a->xCoorAcc, b->xCoorAcc);
    EXPECT_EQ(a->yCentre, b->yCentre);
    EXPECT_EQ(a->xCentre, b->xCentre);
    EXPECT_EQ(a->crackDensity, b->crackDensity);
    EXPECT_EQ(a->nodeDensity, b->nodeDensity);
    EXPECT_EQ(a->nodeDensity2, b->nodeDensity2);
    EXPECT_EQ(a->edge[0], b->edge[0]);
    EXPECT_EQ(a->edge[1], b->edge[1]);
    EXPECT_EQ(a->dimension[0], b->dimension[0]);
    EXPECT_EQ(a->dimension[1], b->dimension[1]);
    EXPECT_EQ(a->axisOfMinInertia, b->axisOfMinInertia);
    EXPECT_EQ(a->mbrHeight, b->mbrHeight);
    EXPECT_EQ(a->mbrWidth, b->mbrWidth);
    EXPECT_EQ(a->xCentreRMBR, b->xCentreRMBR);
    EXPECT_EQ(a->yCentreRMBR, b->yCentreRMBR);
    for (int k = 0; k < 8; k++) EXPECT_EQ(a->orientationHistogram[k], b->orientationHistogram[k]);
    EXPECT_EQ(a->ind, b->ind);
    EXPECT_EQ(a->label, b->label);
    EXPECT_EQ(a->check, b->check);
    if (ratioAndRoundness) {
        EXPECT_EQ(a->globalLineToLengthRatio, b->globalLineToLengthRatio);
        EXPECT_EQ(a->roundness, b->roundness);
    }
}

// Length-weighted mean of the member cracks' ratios.
double weightedRatio(const Cracks &list, const crknwk *net) {
    // Example: lengths 10 and 30 with ratios 0.5 and 0.9 give (5 + 27) / 40 = 0.8. This is the
    // value the stepwise ratio updates should reach, up to float rounding.
    double sum = 0, length = 0;
    for (int ind : members(net)) {
        const crknwk *c = list.at(ind - 1);
        sum += c->length * c->globalLineToLengthRatio;
        length += c->length;
    }
    return sum / length;
}

// The two diagonal cracks of the rule cases: boxes rows and columns 10..20
// (anti-diagonal from the top right) and 20..30 (diagonal from the top
// left) share the corner pixel (20, 20), which lies on the second crack
// only, 7 pixels across from the first: the rectangles, one pixel wide
// along the diagonals, are far apart.
void cornerPair(Cracks *list) {
    // This pair joins under the box-corner rule alone but not under the earlier rule. The mergeA
    // and mergeB tests use it to show which rule decides, and the stop test uses it only as two
    // valid records.
    list->add(straightCrack(10, 20, '5', 10));
    list->add(straightCrack(20, 20, '3', 10));
    list->finish();
}

// ---- the pair test ---------------------------------------------------------------------------

TEST(EarlierMerge_adaptiveMerging, bothRulesMustHold) {
    // boxes and rectangles are the expected answers of mergeRuleA and mergeRuleB for the pair.
    // rectangles is read only when boxes is 1.
    struct Case {
        const char *name;
        std::vector<TracedLine> a, b;
        unsigned char boxes, rectangles;
    };
    const Case cases[] = {
        // Boxes sharing a corner, rectangles apart: the rotated rule decides.
        {"corner only", {{10, 20, "5555555555"}}, {{20, 20, "3333333333"}}, 1, 0},
        // The same boxes, the diagonals crossing.
        {"crossing diagonals", {{10, 20, "5555555555"}}, {{10, 10, "3333333333"}}, 1, 1},
        // A short bar lying inside a long one, along it.
        {"bar inside a bar", {{10, 10, "2222222222"}}, {{10, 13, "222"}}, 1, 1},
        {"boxes apart", {{10, 10, "2222"}}, {{30, 30, "2222"}}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Cracks list;
        crknwk *a = list.add(makeCrack(c.a));
        crknwk *b = list.add(makeCrack(c.b));
        list.finish();
        // The library rules are asserted first, so a failing case shows a wrong premise rather
        // than a wrong combination.
        ASSERT_EQ(mergeRuleA(a, b), c.boxes);
        // mergeRuleB is asked only where the box rule holds, the same order
        // earlier::adaptiveMerging uses.
        if (c.boxes == 1) {
            ASSERT_EQ(mergeRuleB(a, b), c.rectangles);
        }
        const unsigned char both = c.boxes == 1 && c.rectangles == 1 ? 1 : 0;
        EXPECT_EQ(earlier::adaptiveMerging(a, b, 0), both);
        // The swapped call checks that the combined answer does not depend on which crack comes
        // first.
        EXPECT_EQ(earlier::adaptiveMerging(b, a, 0), both);
        // With setting 1 even the "boxes apart" pair answers 1, since the records are not looked
        // at.
        EXPECT_EQ(earlier::adaptiveMerging(a, b, 1), 1);
    }
}

TEST(EarlierMerge_adaptiveMerging, otherSettingStops) {
    Cracks list;
    cornerPair(&list);
    // The run is captured because setting 2 ends the process with status 1. Both the printed
    // message and the status are checked.
    const test::RunResult run =
        test::runCaptured([&] { earlier::adaptiveMerging(list.head, list.head->next, 2); });
    EXPECT_EQ(run.out, "Invalid adaptiveMerging option\n");
    EXPECT_EQ(run.status, 1);
}

// ---- one crack, the ratio, the shape ---------------------------------------------------------

TEST(EarlierMerge_copyContent, copySetWithTheRatio) {
    Cracks list;
    // Four codes with one node pixel: 5 pixels and one node. The single '3' code is what lands in
    // orientation bin 3.
    crknwk *crack = list.add(makeCrack({{5, 5, "2223"}}, 0.75f, {{5, 6}}));
    list.finish();
    // ind 7 is set so the test can see copyContent renumber the crack itself to 1, not only the
    // network.
    crack->ind = 7;
    crknwk *net = makeNodeCrknwk();
    earlier::copyContent(crack, net);

    // The library's copy set alone would not carry these two fields. The earlier copy adds the
    // ratio and takes the roundness from the crack.
    EXPECT_EQ(net->globalLineToLengthRatio, 0.75f);
    EXPECT_EQ(net->roundness, crack->roundness);
    EXPECT_EQ(net->numOfPix, 5);
    EXPECT_EQ(net->numOfNodes, 1);
    EXPECT_EQ(net->length, crack->length);
    EXPECT_EQ(net->dimension[1], 4);
    EXPECT_EQ(net->crackDensity, crack->crackDensity);
    EXPECT_EQ(net->mbrHeight, crack->mbrHeight);
    EXPECT_EQ(net->orientationHistogram[3], 1);
    EXPECT_EQ(crack->ind, 1);
    EXPECT_EQ(net->ind, 1);
    EXPECT_EQ(net->label, 1);
    EXPECT_EQ(net->check, 1);
    freeCrknwk(net);
}

TEST(EarlierMerge_modifyLTLR, weighsByTheNetworksLength) {
    struct Case {
        const char *name;
        double networkLength, otherLength;
        float networkRatio, otherRatio, expected;
    };
    // Worked values: 30/40 x 0.9 + 10/40 x 0.5 = 0.8; 30/30 x 0.9 + 0 = 0.9; 4/8 x 0.75 + 4/8 x
    // 0.25 = 0.5.
    const Case cases[] = {
        // A network of lengths 10 (ratio 0.5) and 30 (ratio 0.9).
        {"10 and 30", 40.0, 30.0, 0.5f, 0.9f, 0.8f},
        {"other is all", 30.0, 30.0, 0.2f, 0.9f, 0.9f},
        {"equal halves", 8.0, 4.0, 0.25f, 0.75f, 0.5f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        crknwk net, other;
        net.length = c.networkLength;
        net.globalLineToLengthRatio = c.networkRatio;
        other.length = c.otherLength;
        other.globalLineToLengthRatio = c.otherRatio;
        earlier::modifyLTLR(&net, &other);
        EXPECT_FLOAT_EQ(net.globalLineToLengthRatio, c.expected);
        // modifyLTLR reads the network's length but never grows it. Callers must add the other's
        // length first, as the absorb step does.
        EXPECT_EQ(net.length, c.networkLength);
    }
}

TEST(EarlierMerge_modifyLTLR, regression_zeroLengthKeepsTheRatio) {
    // 0 x (1 / 0) would make the ratio NaN: with no length to weigh by it
    // stays, in the single update and in the absorb steps of a merge of
    // single-pixel cracks.
    crknwk net, other;
    net.globalLineToLengthRatio = 0.3f;
    other.globalLineToLengthRatio = 0.9f;
    earlier::modifyLTLR(&net, &other);
    EXPECT_EQ(net.globalLineToLengthRatio, 0.3f);

    Cracks list;
    // An empty code string gives a single-pixel crack of length 0. Setting true merges the two
    // far-apart cracks, and every ratio step then sees L = 0, so the first crack's 0.4 stays.
    list.add(makeCrack({{10, 10, ""}}, 0.4f));
    list.add(makeCrack({{50, 50, ""}}, 0.8f));
    list.finish();
    crknwk *networks = makeNodeCrknwk();
    earlier::mergeA(list.head, networks, &list.info, true);
    ASSERT_EQ(groups(networks), (Groups{{1, 2}}));
    EXPECT_EQ(networks->globalLineToLengthRatio, 0.4f);
    freeCrknwkList(networks);
}

TEST(EarlierMerge_recalculateAxisOfMinInertia, storesTheRoundness) {
    // Two parallel bars, rows 10 and 12, columns 10..19: centroid (11, 14),
    // Sxx = 2 x 85, Syy = 20, Sxy = 0: angle 0, roundness 20 / 170.
    Cracks list;
    list.add(straightCrack(10, 10, '2', 9));
    list.add(straightCrack(12, 10, '2', 9));
    // The third crack is far away and in neither bar network. It checks that only member pixels
    // enter the moments, not every crack in the lookup.
    list.add(straightCrack(40, 40, '3', 6));
    list.finish();
    numberCracks(list);
    const CrackLookup lookup = buildCrackLookup(list.head);

    crknwk *bars = networkOver(list, {1, 2});
    earlier::recalculateAxisOfMinInertia(bars, lookup);
    EXPECT_EQ(bars->axisOfMinInertia, 0.0f);
    EXPECT_FLOAT_EQ(bars->roundness, 20.0f / 170.0f);

    // Over one crack: that crack's own measures.
    crknwk *single = networkOver(list, {3});
    earlier::recalculateAxisOfMinInertia(single, lookup);
    // A one-crack record has that crack's own pixels, box and centroid, so the network measure
    // must reproduce the crack's stored axis and roundness exactly.
    EXPECT_EQ(single->axisOfMinInertia, list.at(2)->axisOfMinInertia);
    EXPECT_EQ(single->roundness, list.at(2)->roundness);
    freeCrknwk(bars);
    freeCrknwk(single);
}

TEST(EarlierMerge_recalculateAxisOfMinInertia, angleIsTheLibrarys) {
    Cracks list;
    randomCracks(&list, 7, 12);
    numberCracks(list);
    const CrackLookup lookup = buildCrackLookup(list.head);
    // The sets include an ind order that is not contiguous and a single member, so the comparison
    // does not depend on consecutive members.
    const std::vector<std::vector<int>> sets = {{1, 2, 3}, {4, 9}, {5, 6, 7, 8, 10, 11, 12}, {2}};
    for (const std::vector<int> &inds : sets) {
        SCOPED_TRACE(::testing::PrintToString(inds));
        crknwk *mine = networkOver(list, inds);
        crknwk *library = networkOver(list, inds);
        // -1 is a sentinel. The library's version must leave it, while the earlier one must
        // overwrite it with Imin / Imax, which lies in 0..1.
        mine->roundness = -1.0f;
        library->roundness = -1.0f;
        earlier::recalculateAxisOfMinInertia(mine, lookup);
        craq::recalculateAxisOfMinInertia(library, lookup);
        EXPECT_EQ(mine->axisOfMinInertia, library->axisOfMinInertia);
        EXPECT_EQ(library->roundness, -1.0f);
        EXPECT_GE(mine->roundness, 0.0f);
        EXPECT_LE(mine->roundness, 1.0f);
        freeCrknwk(mine);
        freeCrknwk(library);
    }
}

// ---- mergeA ----------------------------------------------------------------------------------

// The earlier mergeA's network of one group, absorbed step by step: the
// copy set with the ratio, the absorb step for the first member without
// adding its counts again, then the whole absorb step for every further
// member, shapes recomputed each time.
crknwk *stepByStep(const Cracks &list, const std::vector<int> &inds, int ind,
                   const CrackLookup &lookup, imageInfo *info) {
    crknwk *net = makeNodeCrknwk();
    crknwk *first = list.at(inds[0] - 1);
    crknwk scratch = *first;  // (a copy: copyContent renumbers the crack)
    craq::copyContent(&scratch, net);
    // The library's copy set is used here, so the ratio is added by hand the way
    // earlier::copyContent adds it.
    net->globalLineToLengthRatio = first->globalLineToLengthRatio;
    net->ind = ind;
    line_direction **tail = &net->hLineDirection;
    // Written in the absorb step's own order rather than by calling modifyLTLR. The exact
    // comparison then shows the two orders give the same float. For the first member n equals its
    // own length, so the step returns the crack's own ratio.
    auto ratioStep = [&](const crknwk *r) {
        const double n = net->length;
        net->globalLineToLengthRatio =
            static_cast<float>((n - r->length) * (1 / n) * net->globalLineToLengthRatio +
                               r->length * (1 / n) * r->globalLineToLengthRatio);
    };
    for (std::size_t k = 0; k < inds.size(); k++) {
        crknwk *r = list.at(inds[k] - 1);
        line_direction *el = makeNodeLineDirection();
        el->direction = inds[k];
        *tail = el;
        tail = &el->next;
        // The first member is absorbed without adding its counts, length, sums or bins again,
        // since the copy already holds them. Its centre, box and densities are still recomputed,
        // which gives densities over the plain product of the sides.
        if (k == 0) {
            ratioStep(r);
            net->yCentre = static_cast<int>(net->yCoorAcc / net->numOfPix);
            net->xCentre = static_cast<int>(net->xCoorAcc / net->numOfPix);
            modifyBoundary(net, r);
            modifyDensity(net);
        } else {
            // Counts and length are added before the ratio step, so the step divides by the grown
            // length. Swapping the order would weigh by the old length.
            net->numOfNodes += r->numOfNodes;
            net->numOfPix += r->numOfPix;
            net->length += r->length;
            net->numOfLines += r->numOfLines;
            ratioStep(r);
            modifyCentre(net, r);
            modifyBoundary(net, r);
            modifyDensity(net);
            modifyOrientationHist(net, r);
        }
        // Shapes are recomputed after every member, matching ShapeRefresh::everyAbsorption in the
        // earlier rule.
        earlier::recalculateAxisOfMinInertia(net, lookup);
        recalculateMBR(net, lookup, info);
    }
    return net;
}

TEST(EarlierMerge_mergeA, rotatedRectanglesDecide) {
    Cracks list;
    cornerPair(&list);
    crknwk *networks = makeNodeCrknwk();
    earlier::mergeA(list.head, networks, &list.info, false);
    EXPECT_EQ(groups(networks), (Groups{{1}, {2}}));
    // Two networks are left, so numOfCrkNwk is 2 + 1.
    EXPECT_EQ(list.info.numOfCrkNwk, 3);
    freeCrknwkList(networks);

    // The library's box-corner rule alone joins them.
    networks = makeNodeCrknwk();
    // The library's mergeA asked with the box-corner rule only, on the same cracks.
    craq::mergeA(list.head, networks, &list.info, false);
    EXPECT_EQ(groups(networks), (Groups{{1, 2}}));
    freeCrknwkList(networks);
}

TEST(EarlierMerge_mergeA, firstMemberIsAbsorbedToo) {
    // An L of 7 + 4 pixels, alone: its counts and length once, densities
    // over the plain product of the sides, its own roundness, and the exact
    // spans of the rectangle instead of the crack's whole numbers.
    Cracks list;
    crknwk *crack = list.add(makeCrack({{10, 10, "2222224444"}}, 0.7f, {{10, 16}}));
    list.finish();
    crknwk *networks = makeNodeCrknwk();
    earlier::mergeA(list.head, networks, &list.info, false);
    ASSERT_EQ(groups(networks), (Groups{{1}}));
    EXPECT_EQ(list.info.numOfCrkNwk, 2);
    const crknwk *net = networks;
    // The 6 codes '2' and 4 codes '4' give an L of 11 pixels, counted once even though the first
    // member is absorbed too.
    EXPECT_EQ(net->numOfPix, 11);
    EXPECT_EQ(net->numOfNodes, 1);
    EXPECT_EQ(net->numOfLines, 1);
    EXPECT_EQ(net->length, 10.0);
    EXPECT_EQ(net->orientationHistogram[2], 6);
    EXPECT_EQ(net->orientationHistogram[4], 4);
    // The sides 6 and 4 give a plain product of 24. With 11 pixels and one node, the densities are
    // 11 x (1/24) and 1/24.
    EXPECT_EQ(net->crackDensity, 11 * (1 / 24.0f));
    EXPECT_EQ(net->nodeDensity, 1 / 24.0f);
    EXPECT_EQ(net->roundness, crack->roundness);
    EXPECT_EQ(net->axisOfMinInertia, crack->axisOfMinInertia);
    EXPECT_EQ(net->globalLineToLengthRatio, 0.7f);
    // The crack's rectangle height is a whole number. The network's is the exact span: not whole,
    // at most the crack's, and less than one below it.
    EXPECT_EQ(crack->mbrHeight, std::ceil(crack->mbrHeight));
    EXPECT_NE(net->mbrHeight, std::ceil(net->mbrHeight));
    EXPECT_LE(net->mbrHeight, crack->mbrHeight);
    EXPECT_GT(net->mbrHeight, crack->mbrHeight - 1);
    freeCrknwkList(networks);
}

TEST(EarlierMerge_mergeA, ratioIsLengthWeighted) {
    // Lengths 10 and 30, ratios 0.5 and 0.9, far apart but merged by the
    // setting: 0.8.
    Cracks list;
    list.add(straightCrack(10, 10, '2', 10, 0.5f));
    list.add(straightCrack(60, 20, '4', 30, 0.9f));
    list.finish();
    crknwk *networks = makeNodeCrknwk();
    // Setting true joins the two cracks although their boxes are far apart. Lengths 10 and 30 give
    // the length-weighted 0.8.
    earlier::mergeA(list.head, networks, &list.info, true);
    ASSERT_EQ(groups(networks), (Groups{{1, 2}}));
    EXPECT_EQ(networks->length, 40.0);
    EXPECT_FLOAT_EQ(networks->globalLineToLengthRatio, 0.8f);
    freeCrknwkList(networks);
}

TEST(EarlierMerge_mergeA, asAbsorbedStepByStep) {
    int grown = 0;
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        for (bool setting : {false, true}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (setting ? " set" : " clear"));
            Cracks list;
            // Side 25 packs 16 walks closely, so many groups have several members.
            randomCracks(&list, seed, 16, 25);
            crknwk *networks = makeNodeCrknwk();
            earlier::mergeA(list.head, networks, &list.info, setting);
            const CrackLookup lookup = buildCrackLookup(list.head);
            int ind = 1;
            for (const crknwk *net = networks; net != nullptr; net = net->next, ind++) {
                // Each network is rebuilt from its own member list in the order mergeA recorded.
                // Any difference in the absorb order or steps shows in some field.
                crknwk *expected = stepByStep(list, members(net), ind, lookup, &list.info);
                // mergeA leaves its networks with label and check 1, so the rebuilt record is
                // given the same marks before the exact comparison.
                expected->label = 1;
                expected->check = 1;
                expectSameNetwork(net, expected, true);
                if (!setting && members(net).size() > 1) grown++;
                freeCrknwk(expected);
            }
            // After the loop ind is the network count plus one, which is what mergeA stores in
            // numOfCrkNwk.
            EXPECT_EQ(list.info.numOfCrkNwk, ind);
            if (setting) {
                // With the setting every crack is in one network, so the loop ends with ind 2.
                EXPECT_EQ(ind, 2);
            }
            freeCrknwkList(networks);
        }
    }
    // Guards coverage: without enough grown networks under the clear setting, the comparison would
    // only exercise single cracks.
    EXPECT_GT(grown, 10);
}

TEST(EarlierMerge_mergeA, groupsAsTheLibraryWithTheEarlierTest) {
    for (unsigned seed : {11u, 12u, 13u}) {
        SCOPED_TRACE(seed);
        Cracks list;
        randomCracks(&list, seed, 20);
        crknwk *mine = makeNodeCrknwk();
        earlier::mergeA(list.head, mine, &list.info, false);
        const int count = list.info.numOfCrkNwk;
        crknwk *library = makeNodeCrknwk();
        // The library loop gets the earlier pair test and per-absorption shape refresh, but not
        // the ratio and axis steps or the first-member absorption.
        craq::mergeA(list.head, library, &list.info, false,
                     MergeRule{earlier::adaptiveMerging, ShapeRefresh::everyAbsorption});
        EXPECT_EQ(list.info.numOfCrkNwk, count);
        const crknwk *a = mine, *b = library;
        for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
            EXPECT_EQ(members(a), members(b));
            // One-crack networks are skipped because absorbing the first member changes their
            // centre, densities and rectangle. Grown networks must match in every field except the
            // ratio and roundness.
            if (members(a).size() > 1) expectSameNetwork(a, b, false);
        }
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(b, nullptr);
        freeCrknwkList(mine);
        freeCrknwkList(library);
    }
}

// ---- mergeB ----------------------------------------------------------------------------------

TEST(EarlierMerge_mergeB, rotatedRectanglesDecide) {
    Cracks list;
    cornerPair(&list);
    crknwk *networks = makeNodeCrknwk();
    earlier::mergeB(list.head, networks, &list.info, false);
    EXPECT_EQ(groups(networks), (Groups{{1}, {2}}));
    // The earlier rule keeps the corner pair apart in mergeB's grouping and absorption as well.
    EXPECT_EQ(list.info.numOfCrkNwk, 3);
    freeCrknwkList(networks);
}

TEST(EarlierMerge_mergeB, mergeSettingMakesOneNetwork) {
    Cracks list;
    list.add(straightCrack(10, 10, '2', 10, 0.5f));
    list.add(straightCrack(60, 20, '4', 30, 0.9f));
    list.add(straightCrack(80, 80, '3', 5, 0.4f));
    list.finish();
    crknwk *networks = makeNodeCrknwk();
    earlier::mergeB(list.head, networks, &list.info, true);
    ASSERT_EQ(groups(networks), (Groups{{1, 2, 3}}));
    EXPECT_EQ(list.info.numOfCrkNwk, 2);
    EXPECT_EQ(networks->ind, 1);
    EXPECT_EQ(networks->check, 1);
    // A tolerance is used because the ratio is stored as float after every absorption, so it
    // drifts slightly from the mean computed in double.
    EXPECT_NEAR(networks->globalLineToLengthRatio, weightedRatio(list, networks), 1e-6);
    const CrackLookup lookup = buildCrackLookup(list.head);
    crknwk *again = networkOver(list, {1, 2, 3});
    earlier::recalculateAxisOfMinInertia(again, lookup);
    // The roundness must equal a fresh measure over all three cracks' pixels, so the last
    // absorption's shape refresh is what counts.
    EXPECT_EQ(networks->roundness, again->roundness);
    freeCrknwk(again);
    freeCrknwkList(networks);
}

TEST(EarlierMerge_mergeB, asTheLibraryWithTheEarlierTest) {
    // Groups, absorption, marks, counts and shapes as the library's mergeB
    // asked with the earlier pair test and shapes refreshed per absorption;
    // the ratio is the length-weighted mean of the members, the roundness
    // that of all member pixels.
    int absorbedFirst = 0, grown = 0;
    for (unsigned seed = 20; seed < 40; seed++) {
        SCOPED_TRACE(seed);
        Cracks list;
        randomCracks(&list, seed, 18);
        crknwk *mine = makeNodeCrknwk();
        earlier::mergeB(list.head, mine, &list.info, false);
        const int count = list.info.numOfCrkNwk;
        const std::vector<int> labels = [&] {
            std::vector<int> v;
            // mergeB marks the cracks with labels. They are saved, then label and check are reset,
            // so the library run starts from unmarked cracks and its labels can be compared.
            for (const crknwk *c = list.head; c != nullptr; c = c->next) v.push_back(c->label);
            return v;
        }();
        for (crknwk *c = list.head; c != nullptr; c = c->next) c->label = c->check = 0;
        crknwk *library = makeNodeCrknwk();
        craq::mergeB(list.head, library, &list.info, false,
                     MergeRule{earlier::adaptiveMerging, ShapeRefresh::everyAbsorption});
        EXPECT_EQ(list.info.numOfCrkNwk, count);
        std::size_t i = 0;
        for (const crknwk *c = list.head; c != nullptr; c = c->next)
            EXPECT_EQ(c->label, labels[i++]);
        const CrackLookup lookup = buildCrackLookup(list.head);
        const crknwk *a = mine, *b = library;
        for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
            expectSameNetwork(a, b, false);
            // A first record absorbed by another network stays in the list with check 2. It is
            // counted, then skipped together with one-crack networks for the ratio and roundness
            // checks.
            if (a->check == 2) absorbedFirst++;
            if (a->check == 2 || members(a).size() < 2) continue;
            grown++;
            // The tolerance is wider than in single tests because a network may go through several
            // float-stored ratio steps.
            EXPECT_NEAR(a->globalLineToLengthRatio, weightedRatio(list, a), 1e-5);
            crknwk *again = networkOver(list, members(a));
            earlier::recalculateAxisOfMinInertia(again, lookup);
            EXPECT_EQ(a->roundness, again->roundness);
            freeCrknwk(again);
        }
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(b, nullptr);
        freeCrknwkList(mine);
        freeCrknwkList(library);
    }
    EXPECT_GT(grown, 10);
    // Guards that some run actually absorbs a first record, so the check-2 path is exercised.
    EXPECT_GT(absorbedFirst, 0);
}

TEST(EarlierMerge_mergeB, absorbingANetworkStepsTheRatio) {
    // Greedy groups {1, 3} and {2} (2 touches only 3, which the forward
    // pass of seed 1 took after testing 2); the absorption joins them:
    // ratio steps 1 <- 3, then {1, 3} <- {2}.
    Cracks list;
    list.add(straightCrack(10, 10, '2', 10, 0.5f));  // columns 10..20
    list.add(straightCrack(5, 25, '4', 10, 0.3f));   // column 25, rows 5..15
    list.add(straightCrack(10, 15, '2', 10, 0.9f));  // columns 15..25
    list.finish();
    crknwk *networks = makeNodeCrknwk();
    earlier::mergeB(list.head, networks, &list.info, false);
    // Member order follows absorption: 3 joins 1 in the greedy pass, then network {2} is absorbed.
    ASSERT_EQ(groups(networks), (Groups{{1, 3, 2}}));
    EXPECT_EQ(list.info.numOfCrkNwk, 2);
    // r13 = 10/20 x 0.9 + 10/20 x 0.5 = 0.7, and r132 = 10/30 x 0.3 + 20/30 x 0.7 ≈ 0.567. Both
    // are computed with the same double factors and float stores as the absorb step, so equality
    // is exact.
    const float r13 = static_cast<float>(10 * (1 / 20.0) * 0.9f + 10 * (1 / 20.0) * 0.5f);
    const float r132 = static_cast<float>(10 * (1 / 30.0) * 0.3f + 20 * (1 / 30.0) * r13);
    EXPECT_EQ(networks->globalLineToLengthRatio, r132);
    freeCrknwkList(networks);
}

// ---- mergeC ----------------------------------------------------------------------------------

TEST(EarlierMerge_mergeC, regroupsWithTheEarlierAbsorbStep) {
    // Four far-apart cracks, one network each (mergeB); labels 1, 2, 1, 2.
    Cracks list;
    list.add(straightCrack(10, 10, '2', 10, 0.5f));
    list.add(straightCrack(10, 60, '4', 20, 0.3f));
    list.add(straightCrack(60, 10, '2', 30, 0.9f));
    list.add(straightCrack(60, 60, '2', 5, 0.7f));
    list.finish();
    crknwk *networks = makeNodeCrknwk();
    earlier::mergeB(list.head, networks, &list.info, false);
    ASSERT_EQ(groups(networks), (Groups{{1}, {2}, {3}, {4}}));
    EXPECT_EQ(list.info.numOfCrkNwk, 5);
    // ivector(1, 4) is indexed from 1, matching mergeC's labels[1..n].
    int *labels = ivector(1, 4);
    labels[1] = 1;
    labels[2] = 2;
    labels[3] = 1;
    labels[4] = 2;
    earlier::mergeC(list.head, networks, &list.info, labels);
    free_ivector(labels, 1, 4);
    ASSERT_EQ(groups(networks), (Groups{{1, 3}, {2, 4}}));
    // mergeC leaves numOfCrkNwk at 5, though only two networks remain.
    EXPECT_EQ(list.info.numOfCrkNwk, 5);  // left as it was
    // Lengths 10, 20, 30 and 5: r13 = 30/40 x 0.9 + 10/40 x 0.5 = 0.8, and r24 = 5/25 x 0.7 +
    // 20/25 x 0.3 = 0.38.
    const float r13 = static_cast<float>(30 * (1 / 40.0) * 0.9f + 10 * (1 / 40.0) * 0.5f);
    const float r24 = static_cast<float>(5 * (1 / 25.0) * 0.7f + 20 * (1 / 25.0) * 0.3f);
    EXPECT_EQ(networks->globalLineToLengthRatio, r13);
    EXPECT_EQ(networks->next->globalLineToLengthRatio, r24);
    EXPECT_EQ(networks->ind, 1);
    EXPECT_EQ(networks->next->ind, 2);
    const CrackLookup lookup = buildCrackLookup(list.head);
    for (const crknwk *net = networks; net != nullptr; net = net->next) {
        crknwk *again = networkOver(list, members(net));
        earlier::recalculateAxisOfMinInertia(again, lookup);
        EXPECT_EQ(net->roundness, again->roundness);
        EXPECT_EQ(net->axisOfMinInertia, again->axisOfMinInertia);
        freeCrknwk(again);
    }
    freeCrknwkList(networks);
}

TEST(EarlierMerge_mergeC, networkOfItsOwnLabelIsUntouched) {
    Cracks list;
    list.add(straightCrack(10, 10, '2', 10, 0.5f));
    list.add(straightCrack(10, 60, '4', 20, 0.3f));
    list.add(straightCrack(60, 10, '3', 30, 0.9f));
    list.finish();
    crknwk *networks = makeNodeCrknwk();
    earlier::mergeB(list.head, networks, &list.info, false);
    // A hand-set roundness that no measure would give. If mergeC recomputed an unabsorbed network,
    // this value would change.
    networks->next->roundness = 0.25f;
    int *labels = ivector(1, 3);
    labels[1] = 1;
    labels[2] = 2;
    labels[3] = 1;
    earlier::mergeC(list.head, networks, &list.info, labels);
    free_ivector(labels, 1, 3);
    ASSERT_EQ(groups(networks), (Groups{{1, 3}, {2}}));
    // Network 2 is alone in its label and absorbs nothing, so neither its roundness nor its ratio
    // is touched.
    EXPECT_EQ(networks->next->roundness, 0.25f);
    EXPECT_EQ(networks->next->globalLineToLengthRatio, 0.3f);
    freeCrknwkList(networks);
}

// ---- the merge sequence ----------------------------------------------------------------------

TEST(EarlierMerge_crackMerge, countsOfNetworks) {
    {
        SCOPED_TRACE("below 2");
        Cracks list;
        list.add(straightCrack(10, 10, '2', 10));
        list.finish();
        // A count below 2 must end the run with status 1 before anything is merged.
        list.info.numOfCrkNwk = 1;
        crknwk *networks = makeNodeCrknwk();
        const test::RunResult run =
            test::runCaptured([&] { earlier::crackMerge(list.head, networks, &list.info, false); });
        EXPECT_EQ(run.out, "error in network merging - invalid number of network!\n");
        EXPECT_EQ(run.status, 1);
        // Only the single record was made, so it is released alone.
        freeCrknwk(networks);
    }
    {
        SCOPED_TRACE("2: nothing merged");
        Cracks list;
        list.add(straightCrack(10, 10, '2', 10));
        list.finish();
        list.info.numOfCrkNwk = 2;
        crknwk *networks = makeNodeCrknwk();
        EXPECT_EQ(earlier::crackMerge(list.head, networks, &list.info, false), networks);
        // With a count of 2 crackMerge does nothing: the network record gets no members and is
        // returned as the head.
        EXPECT_EQ(networks->hLineDirection, nullptr);
        EXPECT_EQ(list.info.numOfCrkNwk, 2);
        freeCrknwk(networks);
    }
    {
        SCOPED_TRACE("three cracks, two networks");
        Cracks list;
        list.add(straightCrack(10, 10, '2', 10, 0.5f));
        list.add(straightCrack(60, 60, '2', 10, 0.5f));
        // Crack 3 overlaps crack 1, so mergeB makes two networks. That is not more than three, so
        // no clustering or mergeC runs.
        list.add(straightCrack(10, 15, '2', 10, 0.9f));
        list.finish();
        crknwk *networks = makeNodeCrknwk();
        crknwk *head = earlier::crackMerge(list.head, networks, &list.info, false);
        EXPECT_EQ(groups(head), (Groups{{1, 3}, {2}}));
        EXPECT_EQ(list.info.numOfCrkNwk, 3);
        // crackMerge leaves nodeDensity2 at 0. The driver test sets it separately with
        // setNodesPerPixel.
        EXPECT_EQ(head->nodeDensity2, 0.0f);
        freeCrknwkList(head);
    }
}

TEST(EarlierMerge_crackMerge, clustersFromFourNetworks) {
    struct Case {
        int cracks;
        std::size_t networks;
    };
    // Far-apart cracks, one network each after mergeB; the earlier tree is
    // cut into five clusters, and four or five networks are one cluster
    // each.  mergeC leaves the count.
    for (const Case c : {Case{4, 4}, Case{5, 5}, Case{7, 5}, Case{9, 5}}) {
        SCOPED_TRACE(c.cracks);
        Cracks list;
        for (int i = 0; i < c.cracks; i++)
            list.add(straightCrack(5 + 10 * i, 5 + (i % 3) * 30, i % 2 == 0 ? '2' : '3', 4,
                                   0.1f * static_cast<float>(i + 1)));
        list.finish();
        crknwk *networks = makeNodeCrknwk();
        crknwk *head = earlier::crackMerge(list.head, networks, &list.info, false);
        // mergeC leaves the count, so it stays at the number of cracks plus one from mergeB.
        EXPECT_EQ(list.info.numOfCrkNwk, c.cracks + 1);
        const Groups found = groups(head);
        EXPECT_EQ(found.size(), c.networks);
        std::vector<int> all;
        for (const std::vector<int> &g : found) all.insert(all.end(), g.begin(), g.end());
        std::sort(all.begin(), all.end());
        std::vector<int> inds;
        for (int i = 1; i <= c.cracks; i++) inds.push_back(i);
        // Every crack appears exactly once across the networks, whatever clusters joined.
        EXPECT_EQ(all, inds);
        int ind = 1;
        for (const crknwk *net = head; net != nullptr; net = net->next, ind++) {
            // mergeC renumbers the surviving networks 1, 2, ... in list order.
            EXPECT_EQ(net->ind, ind);
            EXPECT_NEAR(net->globalLineToLengthRatio, weightedRatio(list, net), 1e-6);
        }
        freeCrknwkList(head);
    }
}

// ---- the earlier network steps of the driver --------------------------------------------------

// The earlier steps: mergeA under the earlier rule (both box rules, shapes
// refreshed at every absorption, the ratio and axis steps, the first member
// absorbed too), the earlier copy, and the earlier grouping.
TEST(EarlierMerge_kEarlierNetworkSteps, theEarlierSettings) {
    using Merge = void (*)(crknwk *, crknwk *, imageInfo *, bool, const MergeRule &);
    const NetworkSteps &steps = earlier::kEarlierNetworkSteps;
    EXPECT_EQ(steps.rule.predicate, &earlier::adaptiveMerging);
    EXPECT_EQ(steps.rule.refresh, ShapeRefresh::everyAbsorption);
    EXPECT_EQ(steps.rule.ratioStep, &earlier::modifyLTLR);
    EXPECT_EQ(steps.rule.axisStep, &earlier::recalculateAxisOfMinInertia);
    EXPECT_TRUE(steps.rule.absorbFirstMember);
    EXPECT_EQ(steps.merge, static_cast<Merge>(&craq::mergeA));
    EXPECT_EQ(steps.copy, &earlier::copyContent);
    EXPECT_EQ(steps.clustering.cluster, &earlier::clusterByShape);
}

// The driver's steps with the earlier settings give what the earlier
// operations give called one by one: mergeA and nodeDensity2, then the
// earlier grouping, mergeC by it, nodeDensity2 and nodeDensity per side.
TEST(EarlierMerge_kEarlierNetworkSteps, driverStepsAreTheEarlierOperations) {
    for (unsigned seed : {3u, 8u, 21u}) {
        SCOPED_TRACE(seed);
        Cracks viaSteps, oneByOne;
        // Both lists come from the same seed, so the two routes start from identical cracks. Side
        // 90 spreads the walks so that more than three networks remain.
        randomCracks(&viaSteps, seed, 30, 90);
        randomCracks(&oneByOne, seed, 30, 90);

        crknwk *a = buildNetworks(viaSteps.head, &viaSteps.info, false, earlier::kEarlierNetworkSteps);
        crknwk *b = makeNodeCrknwk();
        earlier::mergeA(oneByOne.head, b, &oneByOne.info, false);
        // setNodesPerPixel after mergeA mirrors the driver's first stage, so nodeDensity2 can be
        // compared.
        setNodesPerPixel(b);
        ASSERT_EQ(viaSteps.info.numOfCrkNwk, oneByOne.info.numOfCrkNwk);
        const int n = oneByOne.info.numOfCrkNwk - 1;
        // More than three networks are required so the regrouping stage actually clusters and
        // merges.
        ASSERT_GT(n, 3);
        for (const crknwk *x = a, *y = b; x != nullptr || y != nullptr; x = x->next, y = y->next) {
            ASSERT_TRUE(x != nullptr && y != nullptr);
            expectSameNetwork(x, y, true);
        }

        // The manual route repeats the regrouping as clusterByShape, mergeC by its labels, then
        // setNodesPerPixel and setNodesPerSide, in that order.
        a = regroupNetworks(viaSteps.head, a, &viaSteps.info, false, earlier::kEarlierNetworkSteps);
        int *labels = ivector(1, n);
        earlier::clusterByShape(b, n, labels);
        earlier::mergeC(oneByOne.head, b, &oneByOne.info, labels);
        free_ivector(labels, 1, n);
        setNodesPerPixel(b);
        setNodesPerSide(b);
        // The clustering must join at least two networks, or the regrouping comparison would test
        // nothing.
        EXPECT_LT(groups(b).size(), static_cast<std::size_t>(n));
        EXPECT_EQ(groups(a), groups(b));
        for (const crknwk *x = a, *y = b; x != nullptr || y != nullptr; x = x->next, y = y->next) {
            ASSERT_TRUE(x != nullptr && y != nullptr);
            expectSameNetwork(x, y, true);
            // nodeDensity is checked on its own here because setNodesPerSide rewrites it after the
            // merge.
            EXPECT_EQ(x->nodeDensity, y->nodeDensity);
        }
        freeCrknwkList(a);
        freeCrknwkList(b);
    }
}

}  // namespace
}  // namespace craq

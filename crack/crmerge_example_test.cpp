// A worked example of the merge sequence with the merge setting clear: six
// small cracks, the box-corner merge, then the clustering that regroups the
// five networks it leaves.  Every intermediate value is written out as the
// step computes it (four decimals), so the test reads as the description
// of the rule on one tiny input; the last step checks that crackMerge does
// the same in one call.
//
// The frame is 100 x 100; each crack is the outline of its box from the
// top-left corner (right along the top row, then down the right column),
// with no branch point.  Cracks 1 and 2, columns 10..18 (* is a pixel of
// both):
//
//   row 10   1 1 1 1 1 . . . .
//       11   . . . . 1 . . . .
//       12   . . . . * 2 2 2 2
//       13   . . . . . . . . 2
//       14   . . . . . . . . 2
//       15   . . . . . . . . 2
//       16   . . . . . . . . 2
//
// Crack 3 lies 16 columns to the right of crack 1; cracks 4, 5 and 6 are
// crack 1's shape far below (kBoxes).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "classify/hcluster.h"
#include "crack/crackstats3.h"
#include "crack/crmerge.h"
#include "tests/support/crack_lists.h"
#include "toolbox/nrutil.h"

namespace craq {
namespace {

using test::Cracks;
using test::Groups;

// Written values carry four decimals.
constexpr double kTolerance = 5e-5;

const std::vector<std::vector<int>> kBoxes = {
    {10, 10, 12, 14},  // 1
    {12, 14, 16, 18},  // 2: its top-left corner (12, 14) is crack 1's last pixel
    {10, 30, 12, 34},  // 3
    {70, 70, 72, 74},  // 4
    {70, 90, 72, 94},  // 5
    {90, 70, 92, 74},  // 6
};

TEST(Crmerge_workedExample, sixCracksMergedThenClustered) {
    std::unique_ptr<Cracks> list(test::boxCracks(kBoxes));

    // ---- 0. The cracks ----
    // Crack 1 has 5 pixels on row 10 (columns 10..14) and 2 below them in
    // column 14: 7 pixels, centre (73 / 7, 88 / 7) cut to whole pixels =
    // (10, 12).  Cracks 3..6 are the same shape moved, so they share its
    // axis of minimum inertia, 0.3727, and its rotated sides 2 and 5.
    const crknwk *c1 = list->at(0);
    EXPECT_EQ(c1->numOfPix, 7);
    EXPECT_EQ(c1->yCentre, 10);
    EXPECT_EQ(c1->xCentre, 12);
    EXPECT_NEAR(c1->axisOfMinInertia, 0.3727, kTolerance);
    EXPECT_EQ(c1->mbrWidth, 2);
    EXPECT_EQ(c1->mbrHeight, 5);
    for (int i = 2; i < 6; i++) EXPECT_EQ(list->at(i)->axisOfMinInertia, c1->axisOfMinInertia);

    // ---- 1. Box-corner merge (mergeB, merge setting clear) ----
    // Boxes 1 (rows 10..12, columns 10..14) and 2 (rows 12..16, columns
    // 14..18) share the corner (12, 14): one network.  No other pair of
    // boxes touches.  Five networks; the count is networks + 1.
    crknwk *networks = makeNodeCrknwk();
    mergeB(list->head, networks, &list->info, false);
    setNodesPerPixel(networks);
    ASSERT_EQ(test::groups(networks), (Groups{{1, 2}, {3}, {4}, {5}, {6}}));
    ASSERT_EQ(list->info.numOfCrkNwk, 6);
    const int n = 5;

    // ---- 2. Clustering vectors (constructFV) ----
    // X[k] = centre row, centre column, axis, sqrt(nodes per pixel);
    // W[k] = 1, shorter / longer rotated side.
    // Network 1 holds 7 + 9 = 16 pixels: centre (191 / 16, 240 / 16) cut
    // = (11, 15); its axis and rotated box are recomputed over all 16.
    // The others are single cracks: their axis, and sides 2 / 5 = 0.4
    // (as a float).  No crack has a branch point, so column 4 is 0.
    double **X = dmatrix(1, n, 1, 4), **W = dmatrix(1, n, 1, 2);
    constructFV(networks, X, W);
    const double expectedX[n][4] = {{11, 15, 0.6160, 0},
                                    {10, 32, 0.3727, 0},
                                    {70, 72, 0.3727, 0},
                                    {70, 92, 0.3727, 0},
                                    {90, 72, 0.3727, 0}};
    const double expectedW[n][2] = {{1, 0.3266}, {1, 0.4}, {1, 0.4}, {1, 0.4}, {1, 0.4}};
    for (int k = 1; k <= n; k++) {
        SCOPED_TRACE(k);
        for (int f = 1; f <= 4; f++) EXPECT_NEAR(X[k][f], expectedX[k - 1][f - 1], kTolerance);
        for (int f = 1; f <= 2; f++) EXPECT_NEAR(W[k][f], expectedW[k - 1][f - 1], kTolerance);
    }

    // ---- 3. Pair distances (pDist) ----
    // Each feature is divided by its sample deviation over the five
    // networks: rows {11, 10, 70, 70, 90} 37.1510, columns {15, 32, 72,
    // 92, 72} 31.8716, axes 0.1088; column 4 has none and counts 0.  The
    // axis difference is weighted by W[a][2] + W[b][2]; the length by
    // W[a][1] + W[b][1] = 2.  For instance
    //   (3, 5): 20 rows apart, same column and axis: 2 x 20 / 37.1510 = 1.0767;
    //   (4, 5): 2 x sqrt((20 / 37.1510)^2 + (20 / 31.8716)^2) = 1.6536;
    //   (1, 2): 1 row, 17 columns, axes 0.2433 apart weighted by 0.7266:
    //           2 x sqrt(0.0269^2 + 0.5334^2 + 1.6247^2) = 3.4205.
    // Pairs in condensed order (1,2) (1,3) (1,4) (1,5) (2,3) (2,4) (2,5)
    // (3,4) (3,5) (4,5):
    const int len = n * (n - 1) / 2;
    double **Y = dmatrix(1, len, 1, 1);
    pDist(X, W, Y, n, 4);
    const double expectedY[len] = {3.4205, 5.7829, 6.6329, 6.4374, 4.0907,
                                   4.9608, 4.9848, 1.2550, 1.0767, 1.6536};
    for (int p = 1; p <= len; p++) EXPECT_NEAR(Y[p][1], expectedY[p - 1], kTolerance) << p;

    // ---- 4. Centroid linkage on the squared distances (linkage) ----
    // Squares: (1,2) 11.7002, (1,3) 33.4415, (1,4) 43.9948, (1,5) 41.4403,
    // (2,3) 16.7337, (2,4) 24.6093, (2,5) 24.8485, (3,4) 1.5751,
    // (3,5) 1.1593, (4,5) 2.7344.
    // Merge 1: the smallest, (3, 5) at 1.1593, becomes cluster 6 (height
    //   sqrt = 1.0767) in 3's place; its distance to u is
    //   (1 x d(u,3) + 1 x d(u,5) - 1 x 1 x 1.1593 / 2) / 2:
    //   to 4 (1.5751 + 2.7344 - 0.5796) / 2 = 1.8649, to 1 37.1511, to 2 20.5013.
    // Merge 2: (6, 4) at 1.8649 (height 1.3656) becomes cluster 7 of three
    //   points: to 1 (2 x 37.1511 + 43.9948 - 2 x 1.8649 / 3) / 3 = 39.0179,
    //   to 2 21.4562.
    // Merge 3: (1, 2) at 11.7002 (height 3.4205) becomes cluster 8: to 7
    //   (39.0179 + 21.4562 - 11.7002 / 2) / 2 = 27.3120.
    // Merge 4: (8, 7) at 27.3120 (height 5.2261).
    // S[s] = spread (from s = 2) and mean of the heights so far, then
    // spread and mean of every cluster's nearest squared distance before
    // the merge.
    double **Z = dmatrix(1, n - 1, 1, 3), **S = dmatrix(1, n - 1, 1, 4);
    for (int s = 1; s < n; s++)
        for (int j = 1; j <= 4; j++) S[s][j] = 0.0;
    linkage(Y, Z, S, len);
    const double expectedZ[n - 1][3] = {
        {3, 5, 1.0767}, {6, 4, 1.3656}, {1, 2, 3.4205}, {8, 7, 5.2261}};
    const double expectedS[n - 1][4] = {{0, 1.0767, 5.7001, 5.4588},
                                        {0.2043, 1.2212, 5.6784, 6.7825},
                                        {1.2780, 1.9543, 5.6327, 14.9522},
                                        {1.9404, 2.7722, 0, 27.3120}};
    for (int s = 1; s < n; s++) {
        SCOPED_TRACE(s);
        for (int j = 1; j <= 3; j++) EXPECT_NEAR(Z[s][j], expectedZ[s - 1][j - 1], kTolerance);
        for (int j = 1; j <= 4; j++) EXPECT_NEAR(S[s][j], expectedS[s - 1][j - 1], kTolerance);
    }

    // ---- 5. Number of clusters (optcluster) ----
    // Height spreads 0, 0.2043, 1.2780, 1.9404; first differences 0.2043,
    // 1.0737, 0.6624; second differences 0.8694, -0.4113.  The greatest is
    // at merge 1: 4 merges - 1 = 3 clusters.
    const int c = optcluster(S, n - 1);
    EXPECT_EQ(c, 3);

    // ---- 6. The cut (cluster) ----
    // Undoing the last two merges: merge 3's children 1 and 2 become
    // clusters 1 and 2; of merge 4's, cluster 8 is undone and cluster 7
    // (3, 5, 4) becomes cluster 3.
    int *T = ivector(1, n);
    cluster(Z, n, c, T);
    EXPECT_EQ(std::vector<int>(T + 1, T + n + 1), (std::vector<int>{1, 2, 3, 3, 3}));

    // ---- 7. Regrouping by the labels (mergeC) ----
    // Networks 3, 4 and 5 (cracks 4, 5, 6) become one, whose box is the
    // union: rows 70..92, columns 70..94.  The count is left as it was.
    mergeC(list->head, networks, &list->info, T);
    const Groups expected{{1, 2}, {3}, {4, 5, 6}};
    EXPECT_EQ(test::groups(networks), expected);
    EXPECT_EQ(list->info.numOfCrkNwk, 6);
    const crknwk *last = networks->next->next;
    EXPECT_EQ(last->edge[0], 70);
    EXPECT_EQ(last->edge[1], 70);
    EXPECT_EQ(last->dimension[0], 22);
    EXPECT_EQ(last->dimension[1], 24);

    free_ivector(T, 1, n);
    free_dmatrix(S, 1, n - 1, 1, 4);
    free_dmatrix(Z, 1, n - 1, 1, 3);
    free_dmatrix(Y, 1, len, 1, 1);
    free_dmatrix(W, 1, n, 1, 2);
    free_dmatrix(X, 1, n, 1, 4);
    freeCrknwkList(networks);

    // ---- 8. The merge sequence in one call (crackMerge) ----
    std::unique_ptr<Cracks> fresh(test::boxCracks(kBoxes));
    crknwk *head = crackMerge(fresh->head, makeNodeCrknwk(), &fresh->info, false);
    EXPECT_EQ(test::groups(head), expected);
    freeCrknwkList(head);
}

}  // namespace
}  // namespace craq

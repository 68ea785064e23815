// Owned index-range matrices for the tests of the numeric modules.
#pragma once

#include <vector>

#include "toolbox/nrutil.h"

namespace craq::test {

using Rows = std::vector<std::vector<double>>;

// A dmatrix 1..rows x 1..cols holding the given rows.
class Mat {
public:
    explicit Mat(const Rows &rows)
        : nr_(static_cast<int>(rows.size())), nc_(static_cast<int>(rows[0].size())) {
        m_ = dmatrix(1, nr_, 1, nc_);
        for (int r = 1; r <= nr_; r++)
            for (int c = 1; c <= nc_; c++) m_[r][c] = rows[r - 1][c - 1];
    }
    Mat(int nr, int nc) : nr_(nr), nc_(nc) { m_ = dmatrix(1, nr_, 1, nc_); }
    ~Mat() { free_dmatrix(m_, 1, nr_, 1, nc_); }
    Mat(const Mat &) = delete;
    Mat &operator=(const Mat &) = delete;
    double **get() const { return m_; }
    Rows rows() const {
        Rows out(nr_, std::vector<double>(nc_));
        for (int r = 1; r <= nr_; r++)
            for (int c = 1; c <= nc_; c++) out[r - 1][c - 1] = m_[r][c];
        return out;
    }

private:
    int nr_, nc_;
    double **m_;
};

}  // namespace craq::test

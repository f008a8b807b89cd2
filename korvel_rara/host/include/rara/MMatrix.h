#pragma once

#include "rara/MStatus.h"

/// Spaces a geometry query can answer in.
namespace MSpace {
enum Space { kInvalid = 0, kTransform = 1, kObject = 2, kWorld = 4 };
}

/// A 4 × 4 matrix of doubles, row by row: rows 0 to 2 the axes, row 3 the origin. Points are
/// row vectors (p' = p·M), so a child's world matrix is its local matrix times its parent's.
class RARA_API MMatrix {
public:
    MMatrix();
    explicit MMatrix(const double values[4][4]);
    double operator()(unsigned int row, unsigned int column) const { return matrix[row][column]; }
    double& operator()(unsigned int row, unsigned int column) { return matrix[row][column]; }
    const double* operator[](unsigned int row) const { return matrix[row]; }
    double* operator[](unsigned int row) { return matrix[row]; }
    /// The product with this matrix on the left.
    MMatrix operator*(const MMatrix& right) const;
    MMatrix& operator*=(const MMatrix& right) { return *this = *this * right; }
    bool operator==(const MMatrix& o) const;
    bool operator!=(const MMatrix& o) const { return !(*this == o); }
    bool isEquivalent(const MMatrix& o, double tolerance = 1e-10) const;
    MStatus get(double destination[4][4]) const;

    static const MMatrix identity;
    double matrix[4][4];
};

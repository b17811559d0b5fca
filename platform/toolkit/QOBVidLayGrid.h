// Grid layout: children in cells of rows and columns; spare room shared by weight.
#pragma once

#include <platform/QOBPlatformExport.h>
#include <platform/toolkit/QOBVidLayCollection.h>

#include <vector>

/// A child's cell: row and column (negative counts as 0), row and column spans (less than 1
/// counts as 1), and whether the child is attached to the left, right, top and bottom sides of
/// its cell. Attached to both sides of an axis it stretches; to one, it keeps its size on that
/// side; to neither, it is centred. A grid stores the values normalised as above.
class QOB_PLATFORM_EXPORT QOBVidLayGridConstraints : public QOBVidLayConstraints {
 public:
  /// Stores the values as given; an attach flag is 0 (not attached) or any other value.
  QOBVidLayGridConstraints(int row, int column, int rowSpan, int columnSpan,
                           unsigned char attachLeft, unsigned char attachRight,
                           unsigned char attachTop, unsigned char attachBottom);
  ///@{
  /// Plain copies.
  QOBVidLayGridConstraints(const QOBVidLayGridConstraints&) = default;
  QOBVidLayGridConstraints& operator=(const QOBVidLayGridConstraints&) = default;
  ///@}
  /// Out of line, so the class's virtual table lives in the platform only.
  ~QOBVidLayGridConstraints() override;
  int row;                     ///< first row of the cell, from 0
  int column;                  ///< first column of the cell, from 0
  int rowSpan;                 ///< rows the cell covers
  int columnSpan;              ///< columns the cell covers
  unsigned char attachLeft;    ///< attached to the cell's left side when non-zero
  unsigned char attachRight;   ///< attached to the cell's right side when non-zero
  unsigned char attachTop;     ///< attached to the cell's top side when non-zero
  unsigned char attachBottom;  ///< attached to the cell's bottom side when non-zero
};

/// A layout that places its children in the cells of a grid of rows and columns. The base of
/// the library's frames.
class QOB_PLATFORM_EXPORT QOBVidLayGrid : public QOBVidLayCollection {
  QOB_DECLARE_CLASS(QOBVidLayGrid, QOBVidLayCollection)
 public:
  /// An empty grid under `father`, named `name`; every weight 0.
  QOBVidLayGrid(QOBCommand* father, const QOBString& name);
  /// Its children leave it; they are not destroyed.
  ~QOBVidLayGrid() override;

  ///@{
  /// How row (column) `index` shares spare room; a negative or non-finite weight counts as 0.
  void SetRowWeight(unsigned int index, float weight);
  void SetColumnWeight(unsigned int index, float weight);
  ///@}
  ///@{
  /// The weight of row (column) `index` as stored; 0 when never set.
  float GetRowWeight(unsigned int index) const;
  float GetColumnWeight(unsigned int index) const;
  ///@}

  /// Grid constraints place the child in their cell; other constraints put it in cell (0, 0),
  /// attached to all four sides.
  HRESULT SetConstraints(QOBVidWidget* child, const QOBVidLayConstraints& constraints) override;
  /// The constraints of a child of this grid, or null; valid until the grid's children change.
  const QOBVidLayGridConstraints* GetChildConstraints(const QOBVidWidget* child) const;

  /// Sum of the rows' and columns' natural sizes (each the largest layout size of the shown
  /// children it holds), never less than the grid's own dimension and minimum.
  /// A spanning child whose rows (columns) are too small adds the shortfall to the last one.
  QOBMathPoint2Df GetLayoutSize() const override;
  /// The rectangle of `child` when the grid occupies `area`; false for a non-child or a hidden
  /// child. Spare room is given to rows and columns in proportion to their weights.
  /// A weighted row or column takes part even when empty; an area smaller than the natural size
  /// shrinks nothing (children then reach past it).
  bool ComputeChildRect(const QOBVidWidget* child, const QOBVidRect& area, QOBVidRect& out) const;

 protected:
  /// Forgets the child's cell.
  void OnChildRemoved(QOBVidWidget* child) override;

 private:
  // The rows and columns that have a weight, sorted by axis and index. Most grids weight one row
  // and one column or none, so one small vector costs far less than a tree per axis.
  struct TrackWeight {
    bool rows;
    unsigned int index;
    float weight;  // above 0: a zero weight is not stored
  };
  void SetWeight(bool rows, unsigned int index, float weight);
  float GetWeight(bool rows, unsigned int index) const;
  std::vector<TrackWeight> _weights;
  std::vector<std::pair<QOBVidWidget*, QOBVidLayGridConstraints>> _cells;
};

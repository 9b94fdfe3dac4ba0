// Where a walk without a previous location starts: a grid over the samples'
// box, each cell holding the vertex nearest its centre, or for a cell
// without vertices that of a cell nearby. A walk from the vertex of the
// query's cell crosses a few simplices, where one from an arbitrary simplex
// crosses the triangulation: that is most of the time of a call of one
// query. Finding the cell costs a few operations per coordinate.
#ifndef TAVREL_CORE_START_GRID_H
#define TAVREL_CORE_START_GRID_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace tavrel {

template <class Vertex_handle>
class Start_grid {
 public:
  Start_grid() = default;

  // A grid of about one cell per `vertices_per_cell` of the `count`
  // vertices in the box [low, high] that `for_each(offer)` offers, one
  // `offer(v)` each.
  template <class For_each>
  Start_grid(int d, const double* low, const double* high, std::size_t count, For_each for_each)
      : d_(d), low_(low, low + d), high_(high, high + d) {
    side_ = axis_cells(d, count);
    std::size_t cells = 1;
    for (int x = 0; x < d; ++x) cells *= side_;
    cell_vertex_.assign(cells, Vertex_handle());
    std::vector<double> distance(cells, HUGE_VAL);
    std::vector<double> position(d);
    for_each([&](Vertex_handle v) {
      for (int x = 0; x < d; ++x) position[x] = v->point()[x];
      double off_centre = 0;
      const std::size_t c = cell(position.data(), &off_centre);
      if (off_centre < distance[c]) {
        distance[c] = off_centre;
        cell_vertex_[c] = v;
      }
    });
    fill_empty_cells(distance);
  }

  // The vertex of q's cell (q beyond the box: of the nearest cell), none
  // without vertices.
  Vertex_handle near(const double* q) const {
    if (cell_vertex_.empty()) return Vertex_handle();
    double off_centre = 0;
    return cell_vertex_[cell(q, &off_centre)];
  }

 private:
  static constexpr double vertices_per_cell = 4;

  // Cells along each axis: as many as keep the grid's cells at most
  // count / vertices_per_cell, at least one.
  static std::size_t axis_cells(int d, std::size_t count) {
    const double most = static_cast<double>(count) / vertices_per_cell;
    std::size_t side = static_cast<std::size_t>(std::max(1.0, std::floor(std::pow(most, 1.0 / d))));
    while (side > 1 && std::pow(static_cast<double>(side), d) > most) --side;
    while (std::pow(static_cast<double>(side + 1), d) <= most) ++side;
    return side;
  }

  // The cell of p, and the squared distance from its centre in units of a
  // cell's side. A coordinate beyond the box, or one whose place cannot be
  // computed (an overflowing extent), goes to a cell at the box's side.
  std::size_t cell(const double* p, double* off_centre) const {
    std::size_t index = 0;
    const double side = static_cast<double>(side_);
    for (int x = d_ - 1; x >= 0; --x) {
      double t = (p[x] - low_[x]) / (high_[x] - low_[x]) * side;
      if (!(t >= 0)) t = 0;
      const std::size_t i = std::min(side_ - 1, static_cast<std::size_t>(std::min(t, side)));
      const double off = t - static_cast<double>(i) - 0.5;
      *off_centre += off * off;
      index = index * side_ + i;
    }
    return index;
  }

  // Cells without a vertex take that of a nearest cell with one, in steps
  // across cell faces.
  void fill_empty_cells(const std::vector<double>& distance) {
    std::vector<std::size_t> queue;
    for (std::size_t c = 0; c < cell_vertex_.size(); ++c)
      if (distance[c] != HUGE_VAL) queue.push_back(c);
    if (queue.empty()) {
      cell_vertex_.clear();
      return;
    }
    std::vector<bool> filled(cell_vertex_.size());
    for (std::size_t c : queue) filled[c] = true;
    for (std::size_t next = 0; next < queue.size(); ++next) {
      const std::size_t c = queue[next];
      std::size_t stride = 1;
      for (int x = 0; x < d_; ++x, stride *= side_) {
        const std::size_t i = c / stride % side_;
        for (const std::size_t n : {i > 0 ? c - stride : c, i + 1 < side_ ? c + stride : c}) {
          if (filled[n]) continue;
          filled[n] = true;
          cell_vertex_[n] = cell_vertex_[c];
          queue.push_back(n);
        }
      }
    }
  }

  int d_ = 0;
  std::vector<double> low_, high_;
  std::size_t side_ = 1;
  std::vector<Vertex_handle> cell_vertex_;
};

}  // namespace tavrel

#endif

// What the check of a solve costs: one system per run, through the public
// entry only (so that the same program measures any build of the library),
// phases 11, 22 and 33, with the times of phases 22 and 33, the verdict and
// the peak resident memory after each.
//
//   velquor_check_bench CASE [--type T] [--threads P] [--refine R] [--float]
//
// CASE:
//   neumann2d:K     the 5-point Laplacian of a K x K grid with natural
//                   boundaries (singular: constants span its kernel), b
//                   random (outside the range): the "no solution" verdict
//   grid2d:K:EPS    the 5-point Dirichlet Laplacian of a K x K grid with
//                   b = A 1 + EPS (as grid3d)
//   grid3d:K:EPS    the 7-point Dirichlet Laplacian of a K^3 grid with
//                   b = A 1 + EPS: every interior b_i is EPS, below the
//                   rounding of its row's terms for EPS = 1e-13
//   shift2d:M:D     the 5-point Dirichlet Laplacian of an M x M grid minus
//                   lambda_(2,1) (1 + D) I, b random: shift-invert
//
// Each run prints one line: case, type, threads, phase-22 and phase-33
// seconds, error, iparam(7) (refinement steps), iparam(14) (perturbed
// pivots), the peak resident set after phase 22 and after phase 33, what
// phase 33 held at its peak above the resident set it started with (-1
// where the kernel does not let the peak be reset), and the factor's
// values (iparam(18) entries), in MB.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "velquor.h"

namespace {

struct Matrix {
  int n = 0;
  std::vector<int> ia, ja;
  std::vector<double> a;
};

// Compressed rows from a row-by-row builder; `upper` keeps only j >= i.
class Builder {
 public:
  Builder(int n, bool upper) : upper_(upper) {
    m_.n = n;
    m_.ia.push_back(1);
  }
  void add(int j, double v) {
    if (upper_ && j < row_) return;
    m_.ja.push_back(j);
    m_.a.push_back(v);
  }
  void end_row() {
    m_.ia.push_back(static_cast<int>(m_.ja.size()) + 1);
    ++row_;
  }
  Matrix take() { return std::move(m_); }

 private:
  bool upper_;
  int row_ = 1;
  Matrix m_;
};

bool upper_storage(int type) { return type == 2 || type == -2; }

// 5-point grid, node (x, y) = 1 + x + K y; `neumann`: natural boundaries
// (diagonal = the node's degree), otherwise Dirichlet (diagonal 4) minus
// shift.
Matrix grid2d(int k, bool neumann, double shift, int type) {
  Builder b(k * k, upper_storage(type));
  for (int y = 0; y < k; ++y)
    for (int x = 0; x < k; ++x) {
      const int i = 1 + x + k * y;
      const int degree = (x > 0) + (x + 1 < k) + (y > 0) + (y + 1 < k);
      if (y > 0) b.add(i - k, -1.0);
      if (x > 0) b.add(i - 1, -1.0);
      b.add(i, neumann ? degree : 4.0 - shift);
      if (x + 1 < k) b.add(i + 1, -1.0);
      if (y + 1 < k) b.add(i + k, -1.0);
      b.end_row();
    }
  return b.take();
}

Matrix grid3d(int k, int type) {
  Builder b(k * k * k, upper_storage(type));
  const auto id = [k](int x, int y, int z) { return 1 + x + k * (y + k * z); };
  for (int z = 0; z < k; ++z)
    for (int y = 0; y < k; ++y)
      for (int x = 0; x < k; ++x) {
        if (z > 0) b.add(id(x, y, z - 1), -1.0);
        if (y > 0) b.add(id(x, y - 1, z), -1.0);
        if (x > 0) b.add(id(x - 1, y, z), -1.0);
        b.add(id(x, y, z), 6.0);
        if (x + 1 < k) b.add(id(x + 1, y, z), -1.0);
        if (y + 1 < k) b.add(id(x, y + 1, z), -1.0);
        if (z + 1 < k) b.add(id(x, y, z + 1), -1.0);
        b.end_row();
      }
  return b.take();
}

// y = A x for the full storage, or the upper triangle mirrored.
std::vector<double> multiply(const Matrix& m, const std::vector<double>& x, bool upper) {
  std::vector<double> y(static_cast<std::size_t>(m.n), 0.0);
  for (int i = 0; i < m.n; ++i)
    for (int p = m.ia[i] - 1; p < m.ia[i + 1] - 1; ++p) {
      const int j = m.ja[p] - 1;
      y[i] += m.a[p] * x[j];
      if (upper && j != i) y[j] += m.a[p] * x[i];
    }
  return y;
}

std::vector<double> random_vector(int n) {
  std::vector<double> v(static_cast<std::size_t>(n));
  unsigned s = 12345u;
  for (double& e : v) {
    s = s * 1103515245u + 12345u;
    e = static_cast<double>((s >> 8) % 2000001u) / 1000000.0 - 1.0;
  }
  return v;
}

// A line "Key:   N kB" of /proc/self/status in MB (0 where it cannot be
// read).
double status_mb(const char* key) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0.0;
  char line[256];
  double mb = 0.0;
  const std::size_t len = std::strlen(key);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, key, len) == 0 && line[len] == ':') {
      mb = std::atof(line + len + 1) / 1024.0;
      break;
    }
  }
  std::fclose(f);
  return mb;
}

// Resets the peak resident set to the current one (Linux: "5" into
// /proc/self/clear_refs); false where the kernel does not allow it.
bool reset_peak() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return false;
  const bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

double peak_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

std::vector<std::string> split(const std::string& s, char c) {
  std::vector<std::string> out;
  std::size_t p = 0;
  for (;;) {
    const std::size_t q = s.find(c, p);
    out.push_back(s.substr(p, q == std::string::npos ? std::string::npos : q - p));
    if (q == std::string::npos) return out;
    p = q + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s neumann2d:K | grid2d:K:EPS | grid3d:K:EPS | shift2d:M:D [--type T] [--threads P] "
                         "[--refine R] [--float]\n", argv[0]);
    return 2;
  }
  const std::string name = argv[1];
  int type = 0, threads = 1, refine = 0, single = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string o = argv[i];
    if (o == "--type" && i + 1 < argc) type = std::atoi(argv[++i]);
    else if (o == "--threads" && i + 1 < argc) threads = std::atoi(argv[++i]);
    else if (o == "--refine" && i + 1 < argc) refine = std::atoi(argv[++i]);
    else if (o == "--float") single = 1;
  }
  const std::vector<std::string> f = split(name, ':');
  Matrix m;
  std::vector<double> b;
  try {
    if (f[0] == "neumann2d" && f.size() == 2) {
      if (type == 0) type = -2;
      m = grid2d(std::stoi(f[1]), true, 0.0, type);
      b = random_vector(m.n);
    } else if (f[0] == "grid2d" && f.size() == 3) {
      if (type == 0) type = 2;
      m = grid2d(std::stoi(f[1]), false, 0.0, type);
      b = multiply(m, std::vector<double>(static_cast<std::size_t>(m.n), 1.0), upper_storage(type));
      const double eps = std::stod(f[2]);
      for (double& e : b) e += eps;
    } else if (f[0] == "grid3d" && f.size() == 3) {
      if (type == 0) type = 2;
      m = grid3d(std::stoi(f[1]), type);
      b = multiply(m, std::vector<double>(static_cast<std::size_t>(m.n), 1.0), upper_storage(type));
      const double eps = std::stod(f[2]);
      for (double& e : b) e += eps;
    } else if (f[0] == "shift2d" && f.size() == 3) {
      if (type == 0) type = -2;
      const int k = std::stoi(f[1]);
      const double pi = 3.14159265358979323846, h = pi / (2.0 * (k + 1));
      const double lambda = 4.0 * std::sin(2.0 * h) * std::sin(2.0 * h) + 4.0 * std::sin(h) * std::sin(h);
      m = grid2d(k, false, lambda * (1.0 + std::stod(f[2])), type);
      b = random_vector(m.n);
    } else {
      throw std::invalid_argument("unknown case");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
    return 2;
  }
  void* handle[64] = {};
  int solver = 0, error = 0, maxfct = 1, mnum = 1, nrhs = 1, msglvl = 0, phase = 0, n = m.n;
  int iparam[64] = {};
  double dparam[64] = {};
  velquorinit(handle, &type, &solver, iparam, dparam, &error);
  iparam[VELQUOR_IPARAM_THREADS - 1] = threads;
  iparam[VELQUOR_IPARAM_MAX_REFINEMENT - 1] = refine;
  iparam[VELQUOR_IPARAM_SINGLE_PRECISION - 1] = single;
  std::vector<double> x(b.size());
  std::vector<int> perm(static_cast<std::size_t>(n));
  const auto run = [&](int ph) {
    phase = ph;
    const auto t0 = std::chrono::steady_clock::now();
    velquor(handle, &maxfct, &mnum, &type, &phase, &n, m.a.data(), m.ia.data(), m.ja.data(), perm.data(), &nrhs,
            iparam, &msglvl, b.data(), x.data(), &error, dparam);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  (void)run(11);
  const double t22 = error == 0 ? run(22) : 0.0;
  const int e22 = error;
  const double mem22 = peak_mb();
  // What phase 33 holds above what it started with: the peak resident set
  // during it, reset at its start, less the resident set then.
  const double before33 = status_mb("VmRSS");
  const bool reset = reset_peak();
  const double t33 = e22 == 0 ? run(33) : 0.0;
  const double mem33 = peak_mb();
  const double rise33 = reset ? status_mb("VmHWM") - before33 : -1.0;
  std::printf("%s type %d threads %d phase22 %.3f s phase33 %.3f s error %d steps %d perturbed %d "
              "peak %.0f MB %.0f MB phase33 rise %.0f MB factor %.0f MB\n",
              name.c_str(), type, threads, t22, t33, e22 != 0 ? e22 : error,
              iparam[VELQUOR_IPARAM_REFINEMENT_STEPS - 1], iparam[VELQUOR_IPARAM_PERTURBED_PIVOTS - 1], mem22,
              mem33, rise33, iparam[VELQUOR_IPARAM_FACTOR_ENTRIES - 1] * (single ? 4.0 : 8.0) / 1048576.0);
  run(-1);
  return 0;
}

// Norl_comms: halo exchange between neighbouring processes, first with all
// exchanges of a sweep in flight at once (concurrent), then one at a time
// (sequential). In every dimension split over processes a face of double
// precision half spinors goes to the forward and to the backward neighbour.
// With one process no dimension is split: nothing is sent, both tables are
// printed with rates of 0.
#include "Norl.h"

#include <iostream>
#include <string>

using namespace Norl;

typedef iScalar<iVector<iVector<std::complex<double>, 3>, 2>> HalfSpinColourVectorD;

static const int Nloop = 10;

// Entry mu of the process layout; a list shorter than four dimensions has no
// entry there (and is rejected by the layout before any exchange).
static int processesAlong(const std::vector<int>& mpi_layout, int mu) {
  return mu < (int)mpi_layout.size() ? mpi_layout[mu] : 1;
}

static void header(const std::string& title, int Ndim) {
  std::cout << std::string(100, '=') << std::endl;
  std::cout << title << Ndim << " dimensions" << std::endl;
  std::cout << std::string(100, '=') << std::endl;
  std::cout << "  L  " << "\t\t" << " Ls  " << "\t\t" << "bytes" << "\t\t" << "MB/s uni" << "\t\t" << "MB/s bidi"
            << std::endl;
}

// Bytes sent in Nloop sweeps: in each of the ncomm exchanged dimensions a
// message of `bytes` to the forward and one to the backward neighbour. With nothing sent the
// rate is 0, also when the sweeps took less than the clock's resolution.
static void row(int lat, int Ls, int bytes, int ncomm, double start, double stop) {
  const int directions = 2;
  double xbytes = (double)Nloop * ncomm * directions * bytes;
  double time = stop - start;
  double rate = xbytes == 0 ? 0.0 : xbytes / time;
  std::cout << lat << "\t\t" << Ls << "\t\t" << bytes << "\t\t" << rate << "\t\t" << 2 * rate << std::endl;
}

typedef std::vector<std::vector<HalfSpinColourVectorD>> Buffers;

// One table: for every (L, Ls), a fresh layout and zeroed send and receive
// buffers (mu forward, mu+4 backward), then Nloop sweeps of the exchange,
// which returns how many dimensions it exchanged in. Per dimension the forward
// exchange (shift 1, buffers mu) goes first, then the backward one (buffers
// mu + 4).
template <class Sweep>
static void section(const std::string& title, int Ndim, std::vector<int>& simd_layout, std::vector<int>& mpi_layout,
                    Sweep sweep) {
  header(title, Ndim);
  for (int lat = 4; lat <= 16; lat += 4) {
    for (int Ls = 1; Ls <= 16; Ls *= 2) {
      std::vector<int> latt_size({lat, lat, lat, lat});
      NorlCartesian layout(latt_size, simd_layout, mpi_layout);
      const int elements = lat * lat * lat * Ls;
      Buffers xbuf(8, std::vector<HalfSpinColourVectorD>(elements, Zero()));
      Buffers rbuf(8, std::vector<HalfSpinColourVectorD>(elements, Zero()));
      const int bytes = elements * sizeof(HalfSpinColourVectorD);
      int ncomm = 0;
      double start = usecond();
      for (int i = 0; i < Nloop; i++) ncomm = sweep(layout, xbuf, rbuf, bytes);
      double stop = usecond();
      row(lat, Ls, bytes, ncomm, start, stop);
    }
  }
}

int main(int argc, char** argv) {
  Norl_init(&argc, &argv);

  std::vector<int> simd_layout = NorlDefaultSimd(4, 1);
  std::vector<int> mpi_layout = NorlDefaultMpi();

  int Ndim = 0;
  for (int d = 0; d < 4; d++)
    if (processesAlong(mpi_layout, d) > 1) Ndim++;

  // All exchanges of a sweep in flight at once, completed together.
  section("= Benchmarking concurrent halo exchange in ", Ndim, simd_layout, mpi_layout,
          [&](NorlCartesian& layout, Buffers& xbuf, Buffers& rbuf, int bytes) {
            std::vector<CommsRequest_t> requests;
            int ncomm = 0;
            for (int mu = 0; mu < 4; mu++) {
              const int procs = processesAlong(mpi_layout, mu);
              if (procs >= 2) {
                ncomm++;
                for (int dir = 0; dir < 2; dir++) {
                  const int buf = mu + 4 * dir;
                  int xmit_to_rank, recv_from_rank;
                  layout.ShiftedRanks(mu, dir ? procs - 1 : 1, xmit_to_rank, recv_from_rank);
                  layout.SendToRecvFromBegin(requests, &xbuf[buf][0], xmit_to_rank, &rbuf[buf][0], recv_from_rank,
                                             bytes);
                }
              }
            }
            layout.SendToRecvFromComplete(requests);
            layout.Barrier();
            return ncomm;
          });

  // One exchange at a time, each completed before the next starts.
  section("= Benchmarking sequential halo exchange in ", Ndim, simd_layout, mpi_layout,
          [&](NorlCartesian& layout, Buffers& xbuf, Buffers& rbuf, int bytes) {
            int ncomm = 0;
            for (int mu = 0; mu < 4; mu++) {
              const int procs = processesAlong(mpi_layout, mu);
              if (procs >= 2) {
                ncomm++;
                for (int dir = 0; dir < 2; dir++) {
                  const int buf = mu + 4 * dir;
                  std::vector<CommsRequest_t> requests;
                  int xmit_to_rank, recv_from_rank;
                  layout.ShiftedRanks(mu, dir ? procs - 1 : 1, xmit_to_rank, recv_from_rank);
                  layout.SendToRecvFromBegin(requests, &xbuf[buf][0], xmit_to_rank, &rbuf[buf][0], recv_from_rank,
                                             bytes);
                  layout.SendToRecvFromComplete(requests);
                }
              }
            }
            layout.Barrier();
            return ncomm;
          });

  Norl_finalize();
  return 0;
}

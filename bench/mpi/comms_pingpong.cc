// comms_pingpong: the communicator's exchange against plain MPI, side by
// side in one program, on the message sizes of Norl_comms (a face of L^3 x Ls
// double precision half spinors, 192 bytes each). Along the first dimension
// split over processes, each process sends a face to its forward neighbour
// while receiving one from its backward neighbour, then the other way round:
// through CartesianCommunicator::SendToRecvFromBegin/Complete, and through
// MPI_Irecv/MPI_Isend/MPI_Waitall written out here on the same Cartesian
// communicator. Medians of seven alternating runs, in MB/s sent per process,
// and their ratio.
//
//   mpirun -np 2 comms_pingpong --mpi 1.1.1.2
#include <mpi.h>

#include <cstdio>
#include <vector>

#include "../bench_timing.h"

using namespace Norl;

int main(int argc, char** argv) {
  Norl_init(&argc, &argv);
  std::vector<int> mpi = NorlDefaultMpi();
  std::vector<int> latt(4), simd(4, 1);
  int dim = -1;
  for (int d = 0; d < 4; d++) {
    latt[d] = 4 * mpi[d];
    if (dim < 0 && mpi[d] > 1) dim = d;
  }
  NorlCartesian layout(latt, simd, mpi);
  if (dim < 0) {
    std::printf("comms_pingpong: no dimension is split over processes (give --mpi)\n");
    Norl_finalize();
    return 1;
  }
  int forward, backward;
  layout.ShiftedRanks(dim, 1, forward, backward);
  std::printf("bytes\t\tNorl MB/s\tMPI MB/s\tratio\n");
  const int nloop = 20, reps = 7;
  for (int L : {4, 8, 12, 16})
    for (int Ls : {1, 4, 16}) {
      const int bytes = L * L * L * Ls * 192;
      std::vector<char> xmit(2 * bytes, 1), recv(2 * bytes, 0);
      auto norl = [&] {
        for (int dir = 0; dir < 2; dir++) {
          std::vector<CommsRequest_t> requests;
          layout.SendToRecvFromBegin(requests, &xmit[dir * bytes], dir ? backward : forward, &recv[dir * bytes],
                                     dir ? forward : backward, bytes);
          layout.SendToRecvFromComplete(requests);
        }
      };
      auto plain = [&] {
        for (int dir = 0; dir < 2; dir++) {
          MPI_Request requests[2];
          MPI_Irecv(&recv[dir * bytes], bytes, MPI_BYTE, dir ? forward : backward, 1, layout.communicator,
                    &requests[0]);
          MPI_Isend(&xmit[dir * bytes], bytes, MPI_BYTE, dir ? backward : forward, 1, layout.communicator,
                    &requests[1]);
          MPI_Waitall(2, requests, MPI_STATUSES_IGNORE);
        }
      };
      std::vector<double> norl_rate, plain_rate;
      for (int r = 0; r < reps; r++) {
        bench::alternately(
            r,
            [&] {
              layout.Barrier();
              norl_rate.push_back(2.0 * bytes * nloop / bench::timeLoop(nloop, norl));
            },
            [&] {
              layout.Barrier();
              plain_rate.push_back(2.0 * bytes * nloop / bench::timeLoop(nloop, plain));
            });
      }
      const double a = bench::median(norl_rate), b = bench::median(plain_rate);
      std::printf("%d\t\t%.1f\t\t%.1f\t\t%.3f\n", bytes, a, b, a / b);
    }
  Norl_finalize();
  return 0;
}

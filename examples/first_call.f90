! First call from Fortran: the system of first_call.c.
program first_call
  implicit none
  integer(8) :: handle(64)
  integer :: iparam(64), perm(4), error, phase
  integer :: ia(5) = (/ 1, 3, 5, 7, 8 /), ja(7) = (/ 1, 2, 2, 3, 3, 4, 4 /)
  double precision :: dparam(64), x(4)
  double precision :: a(7) = (/ 2d0, 1d0, -3d0, 1d0, 4d0, 2d0, -1d0 /)
  double precision :: b(4) = (/ 3d0, -1d0, 7d0, 1d0 /)
  integer, parameter :: n = 4, mtype = -2, solver = 0, maxfct = 1, mnum = 1
  integer, parameter :: nrhs = 1, msglvl = 0

  call velquorinit(handle, mtype, solver, iparam, dparam, error)
  iparam(3) = 1                          ! threads
  phase = 13                             ! analysis, factorization, solve
  call velquor(handle, maxfct, mnum, mtype, phase, n, a, ia, ja, perm, nrhs, &
               iparam, msglvl, b, x, error, dparam)
  if (error /= 0) stop 1
  print '(a, 4f8.4)', 'x = ', x
  print '(a, i0)', 'negative pivots: ', iparam(23)

  phase = -1                             ! release everything
  call velquor(handle, maxfct, mnum, mtype, phase, n, a, ia, ja, perm, nrhs, &
               iparam, msglvl, b, x, error, dparam)
  if (error /= 0 .or. maxval(abs(x - 1d0)) > 1d-12) stop 1
end program first_call

! A Fortran program that calls the library by reference through the
! lower-case-underscore spellings, as a Fortran caller links it.
program fortran_caller
  implicit none
  integer(8) :: handle(64)
  integer :: iparam(64), perm(4), ia(5), ja(10)
  double precision :: dparam(64), a(10), b(4), x(4)
  integer :: mtype, solver, error, phase, n, mfs, mnum, nb, msglvl, failures, bad_type

  failures = 0
  handle = 1
  mtype = 11
  solver = 0
  call velquorinit(handle, mtype, solver, iparam, dparam, error)
  if (error /= 0) failures = failures + 1
  if (any(handle /= 0)) failures = failures + 1
  if (iparam(1) /= 1 .or. iparam(2) /= 2 .or. iparam(10) /= 12 .or. iparam(13) /= 1) &
      failures = failures + 1
  iparam(3) = 1

  n = 4
  ia = (/ 1, 3, 6, 9, 11 /)
  ja = (/ 1, 2, 1, 2, 3, 2, 3, 4, 3, 4 /)
  a = (/ 4d0, -1d0, -2d0, 4d0, -1d0, -2d0, 4d0, -1d0, -2d0, 4d0 /)
  b = 1d0
  x = 0d0
  mfs = 1
  mnum = 1
  nb = 1
  msglvl = 0

  ! An invalid matrix type is refused silently with -7.
  bad_type = 5
  phase = 11
  call velquor(handle, mfs, mnum, bad_type, phase, n, a, ia, ja, perm, nb, iparam, msglvl, &
               b, x, error, dparam)
  if (error /= -7) failures = failures + 1

  ! Fixed answer of phase -3.
  phase = -3
  call velquor(handle, mfs, mnum, mtype, phase, n, a, ia, ja, perm, nb, iparam, msglvl, &
               b, x, error, dparam)
  if (error /= 500000) failures = failures + 1

  phase = -1
  call velquor(handle, mfs, mnum, mtype, phase, n, a, ia, ja, perm, nb, iparam, msglvl, &
               b, x, error, dparam)
  if (error /= 0) failures = failures + 1
  if (any(handle /= 0)) failures = failures + 1

  if (failures /= 0) then
    print *, 'fortran caller: ', failures, ' checks failed'
    stop 1
  end if
  print *, 'fortran caller: all checks passed'
end program fortran_caller

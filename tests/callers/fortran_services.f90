! A Fortran program that calls every spelling of the matrix and vector
! checkers, the statistics printer and the residual entry once, each bound
! to its exact symbol name, and the symmetric eigensolver under the
! library's name as a Fortran caller calls LAPACK (implicit interface,
! hidden lengths of the character arguments), and checks what each returns.
module services_spellings
  use, intrinsic :: iso_c_binding, only: c_int, c_double, c_double_complex
  implicit none
  interface
    ! chkmatrix
    subroutine chkmatrix_1(mtype, n, a, ia, ja, error) bind(C, name='velquor_chkmatrix')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*), error
      real(c_double) :: a(*)
    end subroutine
    subroutine chkmatrix_2(mtype, n, a, ia, ja, error) bind(C, name='velquor_chkmatrix_')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*), error
      real(c_double) :: a(*)
    end subroutine
    subroutine chkmatrix_3(mtype, n, a, ia, ja, error) bind(C, name='velquor_chkmatrix__')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*), error
      real(c_double) :: a(*)
    end subroutine
    subroutine chkmatrix_4(mtype, n, a, ia, ja, error) bind(C, name='VELQUOR_CHKMATRIX_')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*), error
      real(c_double) :: a(*)
    end subroutine
    subroutine chkmatrix_5(mtype, n, a, ia, ja, error) bind(C, name='VELQUOR_CHKMATRIX')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*), error
      real(c_double) :: a(*)
    end subroutine
    subroutine chkmatrix_6(mtype, n, a, ia, ja, error) bind(C, name='velquor_chkmatrix_d')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*), error
      real(c_double) :: a(*)
    end subroutine
    subroutine chkmatrix_7(mtype, n, a, ia, ja, error) bind(C, name='velquor_chkmatrix_d_')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*), error
      real(c_double) :: a(*)
    end subroutine
    subroutine chkmatrix_8(mtype, n, a, ia, ja, error) bind(C, name='velquor_chkmatrix_d__')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*), error
      real(c_double) :: a(*)
    end subroutine
    subroutine chkmatrix_9(mtype, n, a, ia, ja, error) bind(C, name='VELQUOR_CHKMATRIX_D_')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*), error
      real(c_double) :: a(*)
    end subroutine
    subroutine chkmatrix_10(mtype, n, a, ia, ja, error) bind(C, name='VELQUOR_CHKMATRIX_D')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*), error
      real(c_double) :: a(*)
    end subroutine
    ! chkmatrix_z
    subroutine chkmatrix_z_1(mtype, n, a, ia, ja, error) bind(C, name='velquor_chkmatrix_z')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*), error
      complex(c_double_complex) :: a(*)
    end subroutine
    subroutine chkmatrix_z_2(mtype, n, a, ia, ja, error) bind(C, name='velquor_chkmatrix_z_')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*), error
      complex(c_double_complex) :: a(*)
    end subroutine
    subroutine chkmatrix_z_3(mtype, n, a, ia, ja, error) bind(C, name='velquor_chkmatrix_z__')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*), error
      complex(c_double_complex) :: a(*)
    end subroutine
    subroutine chkmatrix_z_4(mtype, n, a, ia, ja, error) bind(C, name='VELQUOR_CHKMATRIX_Z_')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*), error
      complex(c_double_complex) :: a(*)
    end subroutine
    subroutine chkmatrix_z_5(mtype, n, a, ia, ja, error) bind(C, name='VELQUOR_CHKMATRIX_Z')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*), error
      complex(c_double_complex) :: a(*)
    end subroutine
    ! chkvec
    subroutine chkvec_1(n, nb, b, error) bind(C, name='velquor_chkvec')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: n, nb, error
      real(c_double) :: b(*)
    end subroutine
    subroutine chkvec_2(n, nb, b, error) bind(C, name='velquor_chkvec_')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: n, nb, error
      real(c_double) :: b(*)
    end subroutine
    subroutine chkvec_3(n, nb, b, error) bind(C, name='velquor_chkvec__')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: n, nb, error
      real(c_double) :: b(*)
    end subroutine
    subroutine chkvec_4(n, nb, b, error) bind(C, name='VELQUOR_CHKVEC_')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: n, nb, error
      real(c_double) :: b(*)
    end subroutine
    subroutine chkvec_5(n, nb, b, error) bind(C, name='VELQUOR_CHKVEC')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: n, nb, error
      real(c_double) :: b(*)
    end subroutine
    subroutine chkvec_6(n, nb, b, error) bind(C, name='velquor_chkvec_D')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: n, nb, error
      real(c_double) :: b(*)
    end subroutine
    subroutine chkvec_7(n, nb, b, error) bind(C, name='velquor_chkvec_D_')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: n, nb, error
      real(c_double) :: b(*)
    end subroutine
    subroutine chkvec_8(n, nb, b, error) bind(C, name='velquor_chkvec_D__')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: n, nb, error
      real(c_double) :: b(*)
    end subroutine
    subroutine chkvec_9(n, nb, b, error) bind(C, name='VELQUOR_CHKVEC_D_')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: n, nb, error
      real(c_double) :: b(*)
    end subroutine
    subroutine chkvec_10(n, nb, b, error) bind(C, name='VELQUOR_CHKVEC_D')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: n, nb, error
      real(c_double) :: b(*)
    end subroutine
    ! chkvec_z
    subroutine chkvec_z_1(n, nb, b, error) bind(C, name='velquor_chkvec_z')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: n, nb, error
      complex(c_double_complex) :: b(*)
    end subroutine
    subroutine chkvec_z_2(n, nb, b, error) bind(C, name='velquor_chkvec_z_')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: n, nb, error
      complex(c_double_complex) :: b(*)
    end subroutine
    subroutine chkvec_z_3(n, nb, b, error) bind(C, name='velquor_chkvec_z__')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: n, nb, error
      complex(c_double_complex) :: b(*)
    end subroutine
    subroutine chkvec_z_4(n, nb, b, error) bind(C, name='VELQUOR_CHKVEC_Z_')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: n, nb, error
      complex(c_double_complex) :: b(*)
    end subroutine
    subroutine chkvec_z_5(n, nb, b, error) bind(C, name='VELQUOR_CHKVEC_Z')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: n, nb, error
      complex(c_double_complex) :: b(*)
    end subroutine
    ! printstats
    subroutine printstats_1(mtype, n, a, ia, ja, nb, b, error) bind(C, name='velquor_printstats')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*), nb, error
      real(c_double) :: a(*), b(*)
    end subroutine
    subroutine printstats_2(mtype, n, a, ia, ja, nb, b, error) bind(C, name='velquor_printstats_')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*), nb, error
      real(c_double) :: a(*), b(*)
    end subroutine
    subroutine printstats_3(mtype, n, a, ia, ja, nb, b, error) bind(C, name='velquor_printstats__')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*), nb, error
      real(c_double) :: a(*), b(*)
    end subroutine
    subroutine printstats_4(mtype, n, a, ia, ja, nb, b, error) bind(C, name='VELQUOR_PRINTSTATS_')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*), nb, error
      real(c_double) :: a(*), b(*)
    end subroutine
    subroutine printstats_5(mtype, n, a, ia, ja, nb, b, error) bind(C, name='VELQUOR_PRINTSTATS')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*), nb, error
      real(c_double) :: a(*), b(*)
    end subroutine
    subroutine printstats_6(mtype, n, a, ia, ja, nb, b, error) bind(C, name='velquor_printstats_D')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*), nb, error
      real(c_double) :: a(*), b(*)
    end subroutine
    subroutine printstats_7(mtype, n, a, ia, ja, nb, b, error) bind(C, name='velquor_printstats_D_')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*), nb, error
      real(c_double) :: a(*), b(*)
    end subroutine
    subroutine printstats_8(mtype, n, a, ia, ja, nb, b, error) bind(C, name='velquor_printstats_D__')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*), nb, error
      real(c_double) :: a(*), b(*)
    end subroutine
    subroutine printstats_9(mtype, n, a, ia, ja, nb, b, error) bind(C, name='VELQUOR_PRINTSTATS_D_')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*), nb, error
      real(c_double) :: a(*), b(*)
    end subroutine
    subroutine printstats_10(mtype, n, a, ia, ja, nb, b, error) bind(C, name='VELQUOR_PRINTSTATS_D')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*), nb, error
      real(c_double) :: a(*), b(*)
    end subroutine
    ! printstats_z
    subroutine printstats_z_1(mtype, n, a, ia, ja, nb, b, error) bind(C, name='velquor_printstats_z')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*), nb, error
      complex(c_double_complex) :: a(*), b(*)
    end subroutine
    subroutine printstats_z_2(mtype, n, a, ia, ja, nb, b, error) bind(C, name='velquor_printstats_z_')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*), nb, error
      complex(c_double_complex) :: a(*), b(*)
    end subroutine
    subroutine printstats_z_3(mtype, n, a, ia, ja, nb, b, error) bind(C, name='velquor_printstats_z__')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*), nb, error
      complex(c_double_complex) :: a(*), b(*)
    end subroutine
    subroutine printstats_z_4(mtype, n, a, ia, ja, nb, b, error) bind(C, name='VELQUOR_PRINTSTATS_Z_')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*), nb, error
      complex(c_double_complex) :: a(*), b(*)
    end subroutine
    subroutine printstats_z_5(mtype, n, a, ia, ja, nb, b, error) bind(C, name='VELQUOR_PRINTSTATS_Z')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*), nb, error
      complex(c_double_complex) :: a(*), b(*)
    end subroutine
    ! residual
    subroutine residual_1(mtype, n, a, ia, ja, b, x, y, norm_b, norm_res) bind(C, name='velquor_residual')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*)
      real(c_double) :: a(*), b(*), x(*), y(*), norm_b, norm_res
    end subroutine
    subroutine residual_2(mtype, n, a, ia, ja, b, x, y, norm_b, norm_res) bind(C, name='velquor_residual_')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*)
      real(c_double) :: a(*), b(*), x(*), y(*), norm_b, norm_res
    end subroutine
    subroutine residual_3(mtype, n, a, ia, ja, b, x, y, norm_b, norm_res) bind(C, name='VELQUOR_RESIDUAL')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*)
      real(c_double) :: a(*), b(*), x(*), y(*), norm_b, norm_res
    end subroutine
    subroutine residual_4(mtype, n, a, ia, ja, b, x, y, norm_b, norm_res) bind(C, name='VELQUOR_RESIDUAL_')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*)
      real(c_double) :: a(*), b(*), x(*), y(*), norm_b, norm_res
    end subroutine
    subroutine residual_5(mtype, n, a, ia, ja, b, x, y, norm_b, norm_res) bind(C, name='velquor_residual_d')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*)
      real(c_double) :: a(*), b(*), x(*), y(*), norm_b, norm_res
    end subroutine
    subroutine residual_6(mtype, n, a, ia, ja, b, x, y, norm_b, norm_res) bind(C, name='velquor_residual_d_')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*)
      real(c_double) :: a(*), b(*), x(*), y(*), norm_b, norm_res
    end subroutine
    subroutine residual_7(mtype, n, a, ia, ja, b, x, y, norm_b, norm_res) bind(C, name='VELQUOR_RESIDUAL_D')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*)
      real(c_double) :: a(*), b(*), x(*), y(*), norm_b, norm_res
    end subroutine
    subroutine residual_8(mtype, n, a, ia, ja, b, x, y, norm_b, norm_res) bind(C, name='VELQUOR_RESIDUAL_D_')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*)
      real(c_double) :: a(*), b(*), x(*), y(*), norm_b, norm_res
    end subroutine
    subroutine residual_9(mtype, n, a, ia, ja, b, x, y, norm_b, norm_res) bind(C, name='velquor_residual_z')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*)
      real(c_double) :: a(*), b(*), x(*), y(*), norm_b, norm_res
    end subroutine
    subroutine residual_10(mtype, n, a, ia, ja, b, x, y, norm_b, norm_res) bind(C, name='velquor_residual_z_')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*)
      real(c_double) :: a(*), b(*), x(*), y(*), norm_b, norm_res
    end subroutine
    subroutine residual_11(mtype, n, a, ia, ja, b, x, y, norm_b, norm_res) bind(C, name='VELQUOR_RESIDUAL_Z')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*)
      real(c_double) :: a(*), b(*), x(*), y(*), norm_b, norm_res
    end subroutine
    subroutine residual_12(mtype, n, a, ia, ja, b, x, y, norm_b, norm_res) bind(C, name='VELQUOR_RESIDUAL_Z_')
      import :: c_int, c_double, c_double_complex
      integer(c_int) :: mtype, n, ia(*), ja(*)
      real(c_double) :: a(*), b(*), x(*), y(*), norm_b, norm_res
    end subroutine
  end interface
end module services_spellings

program fortran_services
  use services_spellings
  implicit none
  integer(c_int) :: n, nb, mtype, ctype, error, failures, calls
  integer(c_int) :: ia(5), ja(10)
  real(c_double) :: a(10), b(4), x(4), y(4), norm_b, norm_res
  complex(c_double_complex) :: az(10), bz(4)
  integer(c_int) :: ia2(3), ja2(4)
  real(c_double) :: a2(4), b2(2), x2(2), y2(2)
  real(c_double) :: s3(3, 3), w3(3), work3(16)
  integer(c_int) :: n3, lwork3, info3
  external :: dsyevvelquor

  failures = 0
  calls = 0
  n = 4
  nb = 1
  mtype = 11
  ctype = 13
  ia = (/ 1, 3, 6, 9, 11 /)
  ja = (/ 1, 2, 1, 2, 3, 2, 3, 4, 3, 4 /)
  a = (/ 4d0, -1d0, -2d0, 4d0, -1d0, -2d0, 4d0, -1d0, -2d0, 4d0 /)
  az = cmplx(a, 0.5d0, kind=c_double_complex)
  b = (/ 1d0, 2d0, 3d0, 4d0 /)
  bz = cmplx(b, -1d0, kind=c_double_complex)

  ! A valid matrix and right-hand side pass every check (error 0).
  error = -1
  call chkmatrix_1(mtype, n, a, ia, ja, error)
  call expect_zero(error, 'velquor_chkmatrix')
  error = -1
  call chkmatrix_2(mtype, n, a, ia, ja, error)
  call expect_zero(error, 'velquor_chkmatrix_')
  error = -1
  call chkmatrix_3(mtype, n, a, ia, ja, error)
  call expect_zero(error, 'velquor_chkmatrix__')
  error = -1
  call chkmatrix_4(mtype, n, a, ia, ja, error)
  call expect_zero(error, 'VELQUOR_CHKMATRIX_')
  error = -1
  call chkmatrix_5(mtype, n, a, ia, ja, error)
  call expect_zero(error, 'VELQUOR_CHKMATRIX')
  error = -1
  call chkmatrix_6(mtype, n, a, ia, ja, error)
  call expect_zero(error, 'velquor_chkmatrix_d')
  error = -1
  call chkmatrix_7(mtype, n, a, ia, ja, error)
  call expect_zero(error, 'velquor_chkmatrix_d_')
  error = -1
  call chkmatrix_8(mtype, n, a, ia, ja, error)
  call expect_zero(error, 'velquor_chkmatrix_d__')
  error = -1
  call chkmatrix_9(mtype, n, a, ia, ja, error)
  call expect_zero(error, 'VELQUOR_CHKMATRIX_D_')
  error = -1
  call chkmatrix_10(mtype, n, a, ia, ja, error)
  call expect_zero(error, 'VELQUOR_CHKMATRIX_D')
  error = -1
  call chkmatrix_z_1(ctype, n, az, ia, ja, error)
  call expect_zero(error, 'velquor_chkmatrix_z')
  error = -1
  call chkmatrix_z_2(ctype, n, az, ia, ja, error)
  call expect_zero(error, 'velquor_chkmatrix_z_')
  error = -1
  call chkmatrix_z_3(ctype, n, az, ia, ja, error)
  call expect_zero(error, 'velquor_chkmatrix_z__')
  error = -1
  call chkmatrix_z_4(ctype, n, az, ia, ja, error)
  call expect_zero(error, 'VELQUOR_CHKMATRIX_Z_')
  error = -1
  call chkmatrix_z_5(ctype, n, az, ia, ja, error)
  call expect_zero(error, 'VELQUOR_CHKMATRIX_Z')
  error = -1
  call chkvec_1(n, nb, b, error)
  call expect_zero(error, 'velquor_chkvec')
  error = -1
  call chkvec_2(n, nb, b, error)
  call expect_zero(error, 'velquor_chkvec_')
  error = -1
  call chkvec_3(n, nb, b, error)
  call expect_zero(error, 'velquor_chkvec__')
  error = -1
  call chkvec_4(n, nb, b, error)
  call expect_zero(error, 'VELQUOR_CHKVEC_')
  error = -1
  call chkvec_5(n, nb, b, error)
  call expect_zero(error, 'VELQUOR_CHKVEC')
  error = -1
  call chkvec_6(n, nb, b, error)
  call expect_zero(error, 'velquor_chkvec_D')
  error = -1
  call chkvec_7(n, nb, b, error)
  call expect_zero(error, 'velquor_chkvec_D_')
  error = -1
  call chkvec_8(n, nb, b, error)
  call expect_zero(error, 'velquor_chkvec_D__')
  error = -1
  call chkvec_9(n, nb, b, error)
  call expect_zero(error, 'VELQUOR_CHKVEC_D_')
  error = -1
  call chkvec_10(n, nb, b, error)
  call expect_zero(error, 'VELQUOR_CHKVEC_D')
  error = -1
  call chkvec_z_1(n, nb, bz, error)
  call expect_zero(error, 'velquor_chkvec_z')
  error = -1
  call chkvec_z_2(n, nb, bz, error)
  call expect_zero(error, 'velquor_chkvec_z_')
  error = -1
  call chkvec_z_3(n, nb, bz, error)
  call expect_zero(error, 'velquor_chkvec_z__')
  error = -1
  call chkvec_z_4(n, nb, bz, error)
  call expect_zero(error, 'VELQUOR_CHKVEC_Z_')
  error = -1
  call chkvec_z_5(n, nb, bz, error)
  call expect_zero(error, 'VELQUOR_CHKVEC_Z')
  error = -1
  call printstats_1(mtype, n, a, ia, ja, nb, b, error)
  call expect_zero(error, 'velquor_printstats')
  error = -1
  call printstats_2(mtype, n, a, ia, ja, nb, b, error)
  call expect_zero(error, 'velquor_printstats_')
  error = -1
  call printstats_3(mtype, n, a, ia, ja, nb, b, error)
  call expect_zero(error, 'velquor_printstats__')
  error = -1
  call printstats_4(mtype, n, a, ia, ja, nb, b, error)
  call expect_zero(error, 'VELQUOR_PRINTSTATS_')
  error = -1
  call printstats_5(mtype, n, a, ia, ja, nb, b, error)
  call expect_zero(error, 'VELQUOR_PRINTSTATS')
  error = -1
  call printstats_6(mtype, n, a, ia, ja, nb, b, error)
  call expect_zero(error, 'velquor_printstats_D')
  error = -1
  call printstats_7(mtype, n, a, ia, ja, nb, b, error)
  call expect_zero(error, 'velquor_printstats_D_')
  error = -1
  call printstats_8(mtype, n, a, ia, ja, nb, b, error)
  call expect_zero(error, 'velquor_printstats_D__')
  error = -1
  call printstats_9(mtype, n, a, ia, ja, nb, b, error)
  call expect_zero(error, 'VELQUOR_PRINTSTATS_D_')
  error = -1
  call printstats_10(mtype, n, a, ia, ja, nb, b, error)
  call expect_zero(error, 'VELQUOR_PRINTSTATS_D')
  error = -1
  call printstats_z_1(ctype, n, az, ia, ja, nb, bz, error)
  call expect_zero(error, 'velquor_printstats_z')
  error = -1
  call printstats_z_2(ctype, n, az, ia, ja, nb, bz, error)
  call expect_zero(error, 'velquor_printstats_z_')
  error = -1
  call printstats_z_3(ctype, n, az, ia, ja, nb, bz, error)
  call expect_zero(error, 'velquor_printstats_z__')
  error = -1
  call printstats_z_4(ctype, n, az, ia, ja, nb, bz, error)
  call expect_zero(error, 'VELQUOR_PRINTSTATS_Z_')
  error = -1
  call printstats_z_5(ctype, n, az, ia, ja, nb, bz, error)
  call expect_zero(error, 'VELQUOR_PRINTSTATS_Z')

  ! The residual of [[1, 2], [3, 4]] at x = (1, 1) against b = (3, 7).
  ia2 = (/ 1, 3, 5 /)
  ja2 = (/ 1, 2, 1, 2 /)
  a2 = (/ 1d0, 2d0, 3d0, 4d0 /)
  b2 = (/ 3d0, 7d0 /)
  x2 = 1d0
  n = 2
  call residual_1(mtype, n, a2, ia2, ja2, b2, x2, y2, norm_b, norm_res)
  call expect_residual('velquor_residual')
  call residual_2(mtype, n, a2, ia2, ja2, b2, x2, y2, norm_b, norm_res)
  call expect_residual('velquor_residual_')
  call residual_3(mtype, n, a2, ia2, ja2, b2, x2, y2, norm_b, norm_res)
  call expect_residual('VELQUOR_RESIDUAL')
  call residual_4(mtype, n, a2, ia2, ja2, b2, x2, y2, norm_b, norm_res)
  call expect_residual('VELQUOR_RESIDUAL_')
  call residual_5(mtype, n, a2, ia2, ja2, b2, x2, y2, norm_b, norm_res)
  call expect_residual('velquor_residual_d')
  call residual_6(mtype, n, a2, ia2, ja2, b2, x2, y2, norm_b, norm_res)
  call expect_residual('velquor_residual_d_')
  call residual_7(mtype, n, a2, ia2, ja2, b2, x2, y2, norm_b, norm_res)
  call expect_residual('VELQUOR_RESIDUAL_D')
  call residual_8(mtype, n, a2, ia2, ja2, b2, x2, y2, norm_b, norm_res)
  call expect_residual('VELQUOR_RESIDUAL_D_')
  call residual_9(mtype, n, a2, ia2, ja2, b2, x2, y2, norm_b, norm_res)
  call expect_residual('velquor_residual_z')
  call residual_10(mtype, n, a2, ia2, ja2, b2, x2, y2, norm_b, norm_res)
  call expect_residual('velquor_residual_z_')
  call residual_11(mtype, n, a2, ia2, ja2, b2, x2, y2, norm_b, norm_res)
  call expect_residual('VELQUOR_RESIDUAL_Z')
  call residual_12(mtype, n, a2, ia2, ja2, b2, x2, y2, norm_b, norm_res)
  call expect_residual('VELQUOR_RESIDUAL_Z_')

  ! The matrix tridiag(-1, 2, -1) of order 3 (upper triangle given, junk
  ! below it) has the eigenvalues 2 - sqrt(2), 2 and 2 + sqrt(2).
  n3 = 3
  lwork3 = 16
  info3 = -99
  s3 = reshape((/ 2d0, 9d9, 9d9, -1d0, 2d0, 9d9, 0d0, -1d0, 2d0 /), (/ 3, 3 /))
  call dsyevvelquor('N', 'U', n3, s3, n3, w3, work3, lwork3, info3)
  calls = calls + 1
  if (info3 /= 0 .or. abs(w3(1) - (2d0 - sqrt(2d0))) > 1d-14 .or. abs(w3(2) - 2d0) > 1d-14 .or. &
      abs(w3(3) - (2d0 + sqrt(2d0))) > 1d-14) then
    print *, 'dsyevvelquor gave info ', info3, ' eigenvalues ', w3
    failures = failures + 1
  end if

  if (calls /= 58) failures = failures + 1
  if (failures /= 0) then
    print *, 'fortran services: ', failures, ' checks failed'
    stop 1
  end if
  print *, 'fortran services: all checks passed'

contains

  subroutine expect_zero(code, name)
    integer(c_int), intent(in) :: code
    character(len=*), intent(in) :: name
    calls = calls + 1
    if (code /= 0) then
      print *, name, ' returned ', code
      failures = failures + 1
    end if
  end subroutine expect_zero

  subroutine expect_residual(name)
    character(len=*), intent(in) :: name
    calls = calls + 1
    if (any(y2 /= b2) .or. norm_res /= 0d0 .or. abs(norm_b - sqrt(58d0)) > 1d-14) then
      print *, name, ' gave y = ', y2, ' norms ', norm_b, norm_res
      failures = failures + 1
    end if
    y2 = 0d0
  end subroutine expect_residual
end program fortran_services

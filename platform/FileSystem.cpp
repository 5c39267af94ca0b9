// Being written: lands on main shortly.

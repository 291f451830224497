select a,
  b -- second
from t
group by a, b
order by a desc, b
// The window's width class: at 900 px or less the sidebar is the icon rail whatever the user
// chose, and the preview floats over the rows as a drawer.
import { useEffect, useState } from 'react';

export const narrowWindowQuery = '(max-width: 900px)';

export function useNarrowWindow(): boolean {
  const [narrow, setNarrow] = useState(() => window.matchMedia(narrowWindowQuery).matches);
  useEffect(() => {
    const query = window.matchMedia(narrowWindowQuery);
    const onChange = () => setNarrow(query.matches);
    onChange();
    query.addEventListener('change', onChange);
    return () => query.removeEventListener('change', onChange);
  }, []);
  return narrow;
}

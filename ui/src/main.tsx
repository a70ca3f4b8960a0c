import { createRoot } from 'react-dom/client';
import { Placeholder } from './Placeholder';
import './styles.css';

const root = document.getElementById('root');
if (root) createRoot(root).render(<Placeholder />);

// The product mark: a folder with a tab and a carrying handle, its front tilted open on two
// sheets. Painted in the current text colour through a mask; ids are unique per instance.
import { useId } from 'react';

const viewBox = { x: 83, y: 24, width: 228, height: 255 };

export function BrandMark({ size = 24 }: { size?: number }) {
  const base = useId().replace(/[^A-Za-z0-9_-]/g, '');
  const innerId = `${base}-inner`;
  const maskId = `${base}-mask`;
  return (
    <svg
      className="brand-mark"
      viewBox={`${viewBox.x} ${viewBox.y} ${viewBox.width} ${viewBox.height}`}
      height={size}
      width={(size * viewBox.width) / viewBox.height}
      aria-hidden="true"
      focusable="false"
    >
      <defs>
        <clipPath id={innerId}>
          <rect x="96" y="60" width="200" height="120" />
        </clipPath>
        <mask id={maskId} maskUnits="userSpaceOnUse" x={viewBox.x} y={viewBox.y} width={viewBox.width} height={viewBox.height}>
          <path
            d="M162 92 V60 a16 16 0 0 1 16 -16 h38 a16 16 0 0 1 16 16 V92"
            fill="none"
            stroke="#fff"
            strokeWidth="16"
            strokeLinecap="round"
          />
          <path
            d="M98 106 a20 20 0 0 1 20 -20 h44 a16 16 0 0 1 12 5.5 l13 14.5 h89 a20 20 0 0 1 20 20 v112 a20 20 0 0 1 -20 20 H118 a20 20 0 0 1 -20 -20 z"
            fill="#fff"
          />
          <g clipPath={`url(#${innerId})`} stroke="#000" strokeWidth="9" strokeLinejoin="round" fill="#fff">
            <rect x="122" y="112" width="112" height="118" rx="8" transform="rotate(-7 178 171)" />
            <rect x="158" y="104" width="112" height="118" rx="8" transform="rotate(6 214 163)" />
          </g>
          <path
            d="M112 262 L95 178 a10 10 0 0 1 10 -12 h186 a10 10 0 0 1 10 12 L284 262 a12 12 0 0 1 -12 10 H124 a12 12 0 0 1 -12 -10 z"
            fill="#fff"
            stroke="#000"
            strokeWidth="9"
            strokeLinejoin="round"
          />
        </mask>
      </defs>
      <rect
        x={viewBox.x}
        y={viewBox.y}
        width={viewBox.width}
        height={viewBox.height}
        fill="currentColor"
        mask={`url(#${maskId})`}
      />
    </svg>
  );
}
